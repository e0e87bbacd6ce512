// Small animated GIFs made in code, for the fake GIF service: no binary
// files to keep in the repository. One global palette of up to 256 colours,
// full frames, looping for ever.

export type Rgb = readonly [number, number, number]

export interface GifFrames {
  width: number
  height: number
  palette: readonly Rgb[]
  // One palette index per pixel, row by row, for each frame.
  frames: readonly Uint8Array[]
  delayMs: number
}

// Bits of the palette size, at least 1 (a table of 2^bits colours).
function paletteBits(colours: number): number {
  let bits = 1
  while (1 << bits < colours) bits++
  return bits
}

// GIF's variable-length LZW: codes grow from minCodeSize + 1 bits up to 12,
// with a clear code when the table is full.
export function lzwEncode(minCodeSize: number, indices: Uint8Array): Buffer {
  const clear = 1 << minCodeSize
  const end = clear + 1
  const out: number[] = []
  let acc = 0
  let accBits = 0
  let codeSize = minCodeSize + 1
  const emit = (code: number) => {
    acc |= code << accBits
    accBits += codeSize
    while (accBits >= 8) {
      out.push(acc & 0xff)
      acc >>>= 8
      accBits -= 8
    }
  }
  let table = new Map<number, number>()
  let next = end + 1
  emit(clear)
  let prefix = indices[0] ?? 0
  for (let i = 1; i < indices.length; i++) {
    const k = indices[i]!
    const key = (prefix << 8) | k
    const known = table.get(key)
    if (known !== undefined) {
      prefix = known
      continue
    }
    emit(prefix)
    if (next === 4096) {
      emit(clear)
      table = new Map()
      next = end + 1
      codeSize = minCodeSize + 1
    }
    else {
      if (next >= 1 << codeSize) codeSize++
      table.set(key, next++)
    }
    prefix = k
  }
  emit(prefix)
  emit(end)
  if (accBits > 0) out.push(acc & 0xff)
  return Buffer.from(out)
}

// Data split into the format's sub-blocks of at most 255 bytes, then the terminator.
function subBlocks(data: Buffer): Buffer {
  const parts: Buffer[] = []
  for (let at = 0; at < data.length; at += 255) {
    const piece = data.subarray(at, at + 255)
    parts.push(Buffer.from([piece.length]), piece)
  }
  parts.push(Buffer.from([0]))
  return Buffer.concat(parts)
}

const u16 = (n: number) => Buffer.from([n & 0xff, (n >> 8) & 0xff])

export function encodeGif({ width, height, palette, frames, delayMs }: GifFrames): Buffer {
  if (palette.length < 1 || palette.length > 256) throw new Error('A GIF palette has 1 to 256 colours')
  const bits = paletteBits(palette.length)
  const table = Buffer.alloc(3 * (1 << bits))
  palette.forEach((rgb, i) => table.set(rgb, i * 3))
  const minCodeSize = Math.max(2, bits)
  const delay = Math.round(delayMs / 10)
  const parts: Buffer[] = [
    Buffer.from('GIF89a', 'latin1'),
    u16(width), u16(height), Buffer.from([0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0]),
    table,
    // Loop for ever.
    Buffer.from([0x21, 0xff, 0x0b]), Buffer.from('NETSCAPE2.0', 'latin1'), Buffer.from([0x03, 0x01, 0, 0, 0]),
  ]
  for (const frame of frames) {
    if (frame.length !== width * height) throw new Error('A frame has one index per pixel')
    parts.push(
      Buffer.from([0x21, 0xf9, 0x04, 0x04]), u16(delay), Buffer.from([0, 0]), // keep the frame, no transparency
      Buffer.from([0x2c]), u16(0), u16(0), u16(width), u16(height), Buffer.from([0]),
      Buffer.from([minCodeSize]), subBlocks(lzwEncode(minCodeSize, frame)),
    )
  }
  parts.push(Buffer.from([0x3b]))
  return Buffer.concat(parts)
}

// Frames whose pixels `paint` chooses: x and y from 0 to 1, t the frame's place in the loop from 0 to 1.
export function paintFrames(width: number, height: number, count: number, paint: (x: number, y: number, t: number) => number): Uint8Array[] {
  return Array.from({ length: count }, (_, f) => {
    const pixels = new Uint8Array(width * height)
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) pixels[y * width + x] = paint((x + 0.5) / width, (y + 0.5) / height, f / count)
    }
    return pixels
  })
}
