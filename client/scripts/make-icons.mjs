#!/usr/bin/env node
// Draws the Korvaz mark (a speech bubble with a "K" on the theme colour) and
// writes the page icons into public/. Pure Node, no image library: shapes are
// signed distances, anti-aliased by supersampling. Output is deterministic, so
// re-running it only changes files when the drawing changes.
import { writeFileSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { deflateSync, crc32 } from 'node:zlib'

const publicDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public')

const THEME = [0x11, 0x1a, 0x4f]
const BUBBLE = [0x63, 0x66, 0xf1]
const GLYPH = [0xff, 0xff, 0xff]

// Distance to a rounded box centred at (cx, cy) with half sizes (hx, hy) and corner radius r.
function roundedBox(x, y, cx, cy, hx, hy, r) {
  const qx = Math.abs(x - cx) - hx + r
  const qy = Math.abs(y - cy) - hy + r
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0))
  return outside + Math.min(Math.max(qx, qy), 0) - r
}

// Distance to the segment a-b thickened to radius r.
function capsule(x, y, ax, ay, bx, by, r) {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay
  const h = Math.min(Math.max((px * dx + py * dy) / (dx * dx + dy * dy), 0), 1)
  return Math.hypot(px - dx * h, py - dy * h) - r
}

// Distance sign only (negative inside) for the triangle of the bubble's tail.
function triangle(x, y, [ax, ay], [bx, by], [cx, cy]) {
  const side = (x1, y1, x2, y2) => (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
  const d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay)
  const inside = (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0)
  return inside ? -1 : 1
}

// Colour of the mark at (x, y) in unit coordinates, or null outside it. A square
// mark fills its whole tile (platforms that round icon corners themselves want that).
function shade(x, y, square) {
  if (!square && roundedBox(x, y, 0.5, 0.5, 0.5, 0.5, 0.2) > 0) return null
  const stroke = 0.055
  const glyph
    = capsule(x, y, 0.4, 0.3, 0.4, 0.6, stroke) < 0
      || capsule(x, y, 0.42, 0.47, 0.62, 0.3, stroke) < 0
      || capsule(x, y, 0.47, 0.44, 0.63, 0.6, stroke) < 0
  if (glyph) return GLYPH
  const bubble
    = roundedBox(x, y, 0.5, 0.45, 0.34, 0.27, 0.14) < 0
      || triangle(x, y, [0.24, 0.6], [0.42, 0.7], [0.2, 0.86]) < 0
  return bubble ? BUBBLE : THEME
}

function render(size, square) {
  const samples = 4
  const rgba = Buffer.alloc(size * size * 4)
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const c = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size, square)
          if (!c) continue
          r += c[0]
          g += c[1]
          b += c[2]
          a += 1
        }
      }
      const o = (py * size + px) * 4
      if (a > 0) {
        // Colours are averaged over covered samples only, so edges fade in alpha, not to black.
        rgba[o] = Math.round(r / a)
        rgba[o + 1] = Math.round(g / a)
        rgba[o + 2] = Math.round(b / a)
        rgba[o + 3] = Math.round((255 * a) / (samples * samples))
      }
    }
  }
  return rgba
}

function chunk(type, data) {
  const head = Buffer.alloc(8)
  head.writeUInt32BE(data.length, 0)
  head.write(type, 4, 'ascii')
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0)
  return Buffer.concat([head, data, crc])
}

function png(size, square = false) {
  const rgba = render(size, square)
  const raw = Buffer.alloc(size * (size * 4 + 1))
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0 // filter: none
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4)
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(size, 0)
  ihdr.writeUInt32BE(size, 4)
  ihdr[8] = 8 // bit depth
  ihdr[9] = 6 // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

// An ICO whose entries are PNG images (read by every current browser and Windows).
function ico(sizes) {
  const images = sizes.map(size => png(size))
  const header = Buffer.alloc(6 + 16 * images.length)
  header.writeUInt16LE(0, 0)
  header.writeUInt16LE(1, 2) // type: icon
  header.writeUInt16LE(images.length, 4)
  let offset = header.length
  images.forEach((image, i) => {
    const e = 6 + 16 * i
    header[e] = sizes[i] >= 256 ? 0 : sizes[i]
    header[e + 1] = sizes[i] >= 256 ? 0 : sizes[i]
    header.writeUInt16LE(1, e + 4) // colour planes
    header.writeUInt16LE(32, e + 6) // bits per pixel
    header.writeUInt32LE(image.length, e + 8)
    header.writeUInt32LE(offset, e + 12)
    offset += image.length
  })
  return Buffer.concat([header, ...images])
}

const outputs = {
  'favicon-16x16.png': () => png(16),
  'favicon-32x32.png': () => png(32),
  'apple-touch-icon.png': () => png(180, true),
  'android-chrome-192x192.png': () => png(192),
  'android-chrome-512x512.png': () => png(512),
  'favicon.ico': () => ico([16, 32, 48]),
}

for (const [name, make] of Object.entries(outputs)) {
  const data = make()
  writeFileSync(join(publicDir, name), data)
  console.log(`${name}: ${data.length} bytes`)
}
