import type { IncomingMessage, RequestListener, ServerResponse } from 'node:http'
import type { App } from '../app.ts'
import { applyCors, handlePreflight } from '../http/cors.ts'

// A stand-in for a server's public web front end, on its own listener. It
// names the API the ways a real deployment might (discovery documents, a meta
// element, a link in the page) and, like a single-page app, answers every
// other path with its HTML page: the status path included, which must not be
// mistaken for an API.

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\'': '&#39;' })[c]!)
}

function announcedApi(app: App): string {
  return app.config.discovery.apiUrl ?? app.urls.api
}

export function renderPage(app: App): string {
  const d = app.config.discovery
  const api = escapeHtml(announcedApi(app))
  const name = escapeHtml(String(app.status()['appName'] ?? 'Korvaz'))
  return [
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    d.metaTag ? `<meta name="korvaz-api" content="${api}">` : '',
    `<title>${name}</title>`,
    '</head>',
    '<body>',
    `<h1>${name}</h1>`,
    '<p>This is the web front end of a Korvaz chat server. Open it with the Korvaz app.</p>',
    d.pageLink ? `<p>API: <a href="${api}">${api}</a></p>` : '',
    '</body>',
    '</html>',
    '',
  ].filter(line => line !== '').join('\n')
}

function sendText(res: ServerResponse, status: number, type: string, text: string): void {
  res.writeHead(status, { 'Content-Type': `${type}; charset=utf-8`, 'Content-Length': Buffer.byteLength(text), 'Cache-Control': 'no-store' })
  res.end(text)
}

export function webHandler(app: App): RequestListener {
  return (req: IncomingMessage, res: ServerResponse) => {
    applyCors(req, res)
    if (handlePreflight(req, res)) return
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD, OPTIONS')
      sendText(res, 405, 'text/plain', 'Method not allowed\n')
      return
    }
    const d = app.config.discovery
    const path = new URL(req.url ?? '/', 'http://localhost').pathname
    const document = (path === '/info.json' && d.infoJson) || (path === '/.well-known/korvaz' && d.wellKnown)
    if (document) {
      sendText(res, 200, 'application/json', JSON.stringify({ [d.member]: announcedApi(app) }))
      return
    }
    sendText(res, 200, 'text/html', renderPage(app))
  }
}
