// Serves the generated client tree the way the desktop host does: files by
// extension, folders by their index.html, and the route fallback that answers
// a path with no file and no extension with the index page.
import { createServer, type Server } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import type { AddressInfo } from 'node:net'
import path from 'node:path'

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
}

async function kind(file: string): Promise<'file' | 'dir' | null> {
  try {
    const s = await stat(file)
    return s.isDirectory() ? 'dir' : s.isFile() ? 'file' : null
  }
  catch {
    return null
  }
}

// The file to answer with, or null for 404.
export async function resolveRequest(root: string, urlPath: string): Promise<string | null> {
  let decoded: string
  try {
    decoded = decodeURIComponent(urlPath)
  }
  catch {
    return null
  }
  const rel = path.posix.normalize(`/${decoded}`).replace(/^\/+/, '')
  const full = path.join(root, rel)
  if (full !== root && !full.startsWith(root + path.sep)) return null
  const found = await kind(full)
  const last = rel.split('/').pop() ?? ''
  if (!found && rel !== '' && rel !== 'index.html' && !last.includes('.')) return path.join(root, 'index.html')
  if (found === 'file') return full
  if (found === 'dir') return (await kind(path.join(full, 'index.html'))) === 'file' ? path.join(full, 'index.html') : null
  return (await kind(`${full}.html`)) === 'file' ? `${full}.html` : null
}

export interface StaticServer {
  url: string
  close: () => Promise<void>
}

export async function startStaticServer(root: string): Promise<StaticServer> {
  const base = path.resolve(root)
  const server: Server = createServer(async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405).end()
      return
    }
    const file = await resolveRequest(base, new URL(req.url ?? '/', 'http://x').pathname)
    if (!file) {
      res.writeHead(404).end()
      return
    }
    const body = await readFile(file)
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'content-length': body.length,
      'cache-control': 'no-store',
    })
    res.end(req.method === 'HEAD' ? undefined : body)
  })
  await new Promise<void>(resolve => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => {
      server.closeAllConnections()
      server.close(() => resolve())
    }),
  }
}
