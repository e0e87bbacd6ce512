// Generated pictures: a small SVG drawn from an id, the same for the same id
// and style every time, used where a user or channel has no picture.

export const AVATAR_STYLES = ['shapes', 'blobs', 'slice'] as const
export const CHANNEL_PATTERN_STYLES = ['waves', 'triangles', 'patchwork'] as const
export type PatternStyle = typeof AVATAR_STYLES[number] | typeof CHANNEL_PATTERN_STYLES[number]

// A small deterministic random source seeded from the id (FNV-1a, then xorshift).
function randomFrom(id: string): () => number {
  let h = 0x811c9dc5
  for (let i = 0; i < id.length; i++) h = Math.imul(h ^ id.charCodeAt(i), 0x01000193)
  let s = h >>> 0 || 1
  return () => {
    s ^= s << 13
    s ^= s >>> 17
    s ^= s << 5
    return (s >>> 0) / 0x100000000
  }
}

const round = (n: number) => Math.round(n * 10) / 10

export function patternSvg(style: PatternStyle, id: string): string {
  const rnd = randomFrom(`${style}:${id}`)
  const hue = Math.floor(rnd() * 360)
  const colour = (shift: number, light: number) => `hsl(${(hue + shift) % 360} 65% ${light}%)`
  const parts: string[] = [`<rect width="64" height="64" fill="${colour(0, 42)}"/>`]
  const at = () => round(rnd() * 64)
  switch (style) {
    case 'shapes':
      for (let i = 0; i < 4; i++) {
        const fill = colour(30 + i * 25, 55 + i * 6)
        parts.push(rnd() < 0.5
          ? `<circle cx="${at()}" cy="${at()}" r="${round(6 + rnd() * 14)}" fill="${fill}"/>`
          : `<rect x="${at()}" y="${at()}" width="${round(10 + rnd() * 20)}" height="${round(10 + rnd() * 20)}" transform="rotate(${Math.floor(rnd() * 90)} 32 32)" fill="${fill}"/>`)
      }
      break
    case 'blobs':
      for (let i = 0; i < 3; i++) {
        const [x, y, r] = [at(), at(), 12 + rnd() * 12]
        parts.push(`<path d="M${round(x - r)} ${y} C${round(x - r)} ${round(y - r)} ${round(x + r)} ${round(y - r * rnd())} ${round(x + r)} ${y} S${round(x - r * rnd())} ${round(y + r)} ${round(x - r)} ${y}Z" fill="${colour(40 + i * 30, 58 + i * 5)}" opacity="0.9"/>`)
      }
      break
    case 'slice':
      for (let i = 0; i < 3; i++) {
        parts.push(`<polygon points="${at()},0 64,${at()} ${at()},64" fill="${colour(50 + i * 40, 55 + i * 7)}" opacity="0.85"/>`)
      }
      break
    case 'waves':
      for (let i = 0; i < 4; i++) {
        const y = 14 + i * 12
        parts.push(`<path d="M0 ${y} Q16 ${round(y - 8 + rnd() * 16)} 32 ${y} T64 ${y} V64 H0Z" fill="${colour(20 + i * 15, 48 + i * 6)}" opacity="0.7"/>`)
      }
      break
    case 'triangles':
      for (let row = 0; row < 4; row++) {
        for (let col = 0; col < 4; col++) {
          const [x, y] = [col * 16, row * 16]
          parts.push(`<polygon points="${x},${y} ${x + 16},${y} ${x},${y + 16}" fill="${colour(Math.floor(rnd() * 60), 45 + Math.floor(rnd() * 20))}"/>`)
        }
      }
      break
    case 'patchwork':
      for (let row = 0; row < 4; row++) {
        for (let col = 0; col < 4; col++) {
          parts.push(`<rect x="${col * 16}" y="${row * 16}" width="16" height="16" fill="${colour(Math.floor(rnd() * 90), 40 + Math.floor(rnd() * 25))}"/>`)
        }
      }
      break
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">${parts.join('')}</svg>`
}
