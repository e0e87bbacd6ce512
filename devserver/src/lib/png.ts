// Small PNG pictures made in code, for the demo world's images and custom
// emoji: no binary files to keep in the repository.
import { crc32, deflateSync } from 'node:zlib'

export type Rgba = readonly [number, number, number, number]

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([length, body, crc])
}

// An 8-bit RGBA image whose pixels `paint` chooses.
export function makePng(width: number, height: number, paint: (x: number, y: number) => Rgba): Buffer {
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8 // bit depth
  header[9] = 6 // colour type RGBA
  const rows = Buffer.alloc(height * (1 + width * 4)) // each row starts with filter type 0
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rows.set(paint(x, y), y * (1 + width * 4) + 1 + x * 4)
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ])
}

// A round badge on a transparent square, the shape of a custom emoji.
export function badgePng(size: number, fill: Rgba, ring: Rgba): Buffer {
  const c = (size - 1) / 2
  return makePng(size, size, (x, y) => {
    const d = Math.hypot(x - c, y - c)
    return d > c ? [0, 0, 0, 0] : d > c - size / 8 ? ring : fill
  })
}

// A two-colour diagonal gradient, enough for thumbnails to tell apart.
export function gradientPng(width: number, height: number, from: Rgba, to: Rgba): Buffer {
  return makePng(width, height, (x, y) => {
    const t = (x + y) / Math.max(1, width + height - 2)
    return from.map((v, i) => Math.round(v + (to[i]! - v) * t)) as unknown as Rgba
  })
}
