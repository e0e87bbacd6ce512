// The fake GIF service's catalogue: a dozen small animations drawn in code,
// each in three colour sets, with titles and tags to search. Files are made
// on first request and kept; the same id always gives the same bytes.
import { encodeGif, paintFrames, type Rgb } from './gif.ts'

export interface FakeGif {
  id: string
  title: string
  tags: readonly string[]
  draw: Paint
  colours: Colours
}

// Palette index of a pixel: x, y and t (the frame's place in the loop) from 0 to 1.
type Paint = (x: number, y: number, t: number) => number

interface Colours {
  key: string
  name: string
  base: readonly Rgb[] // background, main, second, accent, dark
  hueShift: number
}

export const GIF_SIZE = { width: 120, height: 90 } as const
export const PREVIEW_SIZE = { width: 60, height: 45 } as const
const FRAMES = 8
const FRAME_MS = 120

// Palette: 0 background, 1 main, 2 second, 3 accent, 4 dark, 5..15 a rainbow.
const BG = 0
const MAIN = 1
const SECOND = 2
const ACCENT = 3
const DARK = 4
const RAINBOW = 5
const RAINBOW_STEPS = 11

const TAU = 2 * Math.PI
const ASPECT = GIF_SIZE.width / GIF_SIZE.height
const frac = (n: number) => n - Math.floor(n)
const rainbow = (n: number) => RAINBOW + (((Math.floor(n) % RAINBOW_STEPS) + RAINBOW_STEPS) % RAINBOW_STEPS)
// Distance from a point in a square-pixel space (x scaled by the aspect ratio).
const dist = (x: number, y: number, cx: number, cy: number) => Math.hypot((x - cx) * ASPECT, y - cy)

function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const [x, y, x1, y1, x2, y2] = [px * ASPECT, py, ax * ASPECT, ay, bx * ASPECT, by]
  const dx = x2 - x1
  const dy = y2 - y1
  const along = Math.max(0, Math.min(1, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
  return Math.hypot(x - (x1 + along * dx), y - (y1 + along * dy))
}

const DESIGNS: Array<{ key: string, title: string, tags: string[], draw: Paint }> = [
  {
    key: 'ball', title: 'Bouncing ball', tags: ['ball', 'bounce', 'fun', 'sports'],
    draw: (x, y, t) => {
      if (y > 0.88) return DARK
      return dist(x, y, 0.5, 0.75 - 0.55 * Math.sin(Math.PI * t)) < 0.13 ? MAIN : BG
    },
  },
  {
    key: 'spinner', title: 'Loading spinner', tags: ['loading', 'wait', 'spinner'],
    draw: (x, y, t) => {
      const lit = Math.floor(t * 8)
      for (let k = 0; k < 8; k++) {
        const a = (k / 8) * TAU
        if (dist(x, y, 0.5 + (0.3 * Math.cos(a)) / ASPECT, 0.5 + 0.3 * Math.sin(a)) < 0.065) {
          return k === lit ? ACCENT : k === (lit + 7) % 8 ? MAIN : SECOND
        }
      }
      return BG
    },
  },
  {
    key: 'wave', title: 'Rainbow wave', tags: ['rainbow', 'wave', 'colors', 'colours'],
    draw: (x, y, t) => rainbow((x + 0.08 * Math.sin(TAU * (2 * y + t))) * RAINBOW_STEPS + t * RAINBOW_STEPS),
  },
  {
    key: 'heart', title: 'Beating heart', tags: ['heart', 'love', 'thanks', 'like'],
    draw: (x, y, t) => {
      const s = 0.3 * (1 + 0.15 * Math.sin(TAU * t))
      const u = ((x - 0.5) * ASPECT) / s
      const v = -(y - 0.45) / s
      return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0 ? ACCENT : BG
    },
  },
  {
    key: 'dots', title: 'Typing dots', tags: ['typing', 'dots', 'wait', 'thinking'],
    draw: (x, y, t) => {
      const active = Math.floor(t * 3)
      for (let k = 0; k < 3; k++) {
        if (dist(x, y, 0.3 + 0.2 * k, 0.5 - (k === active ? 0.06 : 0)) < 0.07) return k === active ? ACCENT : SECOND
      }
      return Math.abs(y - 0.5) < 0.18 && Math.abs(x - 0.5) < 0.36 ? MAIN : BG
    },
  },
  {
    key: 'cat', title: 'Blinking cat', tags: ['cat', 'cats', 'kitty', 'wink'],
    draw: (x, y, t) => {
      const blink = t >= 0.75 && t < 0.875
      for (const side of [-1, 1]) {
        const ex = 0.5 + side * 0.1
        if (blink ? Math.abs(y - 0.52) < 0.012 && Math.abs(x - ex) < 0.04 : dist(x, y, ex, 0.52) < 0.045) return DARK
      }
      if (dist(x, y, 0.5, 0.63) < 0.025) return ACCENT
      if (dist(x, y, 0.5, 0.58) < 0.3) return MAIN
      // Ears: triangles above the head.
      for (const side of [-1, 1]) {
        const cx = 0.5 + side * 0.13
        const h = (0.38 - y) / 0.2 // 0 at the base, 1 at the tip
        if (h >= 0 && h <= 1 && Math.abs(x - cx) * ASPECT < 0.12 * (1 - h)) return MAIN
      }
      return BG
    },
  },
  {
    key: 'fireworks', title: 'Fireworks', tags: ['fireworks', 'party', 'celebrate', 'yay'],
    draw: (x, y, t) => {
      const r = 0.05 + t * 0.4
      for (let k = 0; k < 12; k++) {
        const a = (k / 12) * TAU
        if (dist(x, y, 0.5 + (r * Math.cos(a)) / ASPECT, 0.5 + r * Math.sin(a)) < 0.035 * (1.2 - t)) return rainbow(k)
      }
      return BG
    },
  },
  {
    key: 'ripples', title: 'Ripples', tags: ['ripple', 'water', 'calm'],
    draw: (x, y, t) => {
      const d = dist(x, y, 0.5, 0.5) * 6 - t
      return frac(d) < 0.25 ? rainbow(Math.floor(d) + 3) : BG
    },
  },
  {
    key: 'snow', title: 'Snowfall', tags: ['snow', 'winter', 'cold'],
    draw: (x, y, t) => {
      for (let k = 0; k < 24; k++) {
        const fx = frac(Math.sin(k * 12.9898) * 43758.5453)
        const fy = frac(Math.sin(k * 78.233) * 12345.678 + t)
        if (dist(x, y, fx, fy) < 0.025 + (k % 3) * 0.006) return SECOND
      }
      return y > 0.9 ? MAIN : BG
    },
  },
  {
    key: 'check', title: 'Done!', tags: ['done', 'check', 'ok', 'yes', 'approved'],
    draw: (x, y, t) => {
      const drawn = Math.min(1, t * 1.6)
      // The tick: a short stroke down, then a long one up, revealed over the loop.
      const [ax, ay, bx, by, cx, cy] = [0.36, 0.52, 0.47, 0.68, 0.66, 0.32]
      const first = Math.min(1, drawn / 0.35)
      const second = Math.max(0, (drawn - 0.35) / 0.65)
      if (first > 0 && segmentDistance(x, y, ax, ay, ax + (bx - ax) * first, ay + (by - ay) * first) < 0.04) return BG
      if (second > 0 && segmentDistance(x, y, bx, by, bx + (cx - bx) * second, by + (cy - by) * second) < 0.04) return BG
      return dist(x, y, 0.5, 0.5) < 0.38 ? ACCENT : BG
    },
  },
  {
    key: 'sunrise', title: 'Good morning', tags: ['sun', 'sunrise', 'morning', 'hello'],
    draw: (x, y, t) => {
      if (y > 0.72) return DARK
      if (dist(x, y, 0.5, 0.85 - 0.45 * t) < 0.16) return ACCENT
      return rainbow(Math.floor((0.72 - y) * 4) + 8)
    },
  },
  {
    key: 'party', title: 'Party lights', tags: ['party', 'disco', 'celebrate', 'dance'],
    draw: (x, y, t) => rainbow(Math.floor(x * 8) + Math.floor(y * 6) * 3 + Math.floor(t * RAINBOW_STEPS)),
  },
]

const COLOURS: Colours[] = [
  { key: 'sunny', name: 'sunny', base: [[255, 248, 231], [255, 159, 28], [46, 196, 182], [231, 29, 54], [1, 22, 39]], hueShift: 0 },
  { key: 'night', name: 'night', base: [[20, 24, 46], [240, 240, 255], [120, 140, 255], [255, 209, 102], [5, 5, 15]], hueShift: 120 },
  { key: 'mint', name: 'mint', base: [[232, 250, 240], [38, 166, 154], [84, 110, 122], [255, 112, 67], [38, 50, 56]], hueShift: 240 },
]

function hsv(h: number, s: number, v: number): Rgb {
  const f = (n: number) => {
    const k = (n + h / 60) % 6
    return Math.round(255 * (v - v * s * Math.max(0, Math.min(k, 4 - k, 1))))
  }
  return [f(5), f(3), f(1)]
}

function paletteOf(colours: Colours): Rgb[] {
  const ramp = Array.from({ length: RAINBOW_STEPS }, (_, i) => hsv((colours.hueShift + (i * 360) / RAINBOW_STEPS) % 360, 0.75, 0.95))
  return [...colours.base, ...ramp]
}

// Trending order: every design in the first colour set, then the next set.
export const FAKE_GIFS: readonly FakeGif[] = COLOURS.flatMap(colours => DESIGNS.map(d => ({
  id: `${d.key}-${colours.key}`,
  title: d.title,
  tags: [...d.tags, colours.name],
  draw: d.draw,
  colours,
})))

const BY_ID = new Map(FAKE_GIFS.map(g => [g.id, g]))
const files = new Map<string, Buffer>()

export function findGif(id: string): FakeGif | undefined {
  return BY_ID.get(id)
}

// The GIF file, full size or the small preview.
export function gifFile(gif: FakeGif, preview: boolean): Buffer {
  const key = `${gif.id}:${preview ? 'preview' : 'full'}`
  let file = files.get(key)
  if (!file) {
    const { width, height } = preview ? PREVIEW_SIZE : GIF_SIZE
    file = encodeGif({ width, height, palette: paletteOf(gif.colours), frames: paintFrames(width, height, FRAMES, gif.draw), delayMs: FRAME_MS })
    files.set(key, file)
  }
  return file
}

// Every word of the query must appear in the title or a tag.
export function searchGifs(query: string): FakeGif[] {
  const words = query.toLocaleLowerCase().split(/\s+/).filter(Boolean)
  return FAKE_GIFS.filter((g) => {
    const texts = [g.title.toLocaleLowerCase(), ...g.tags]
    return words.every(w => texts.some(text => text.includes(w)))
  })
}
