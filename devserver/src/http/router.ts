import type { IncomingMessage } from 'node:http'
import type { App } from '../app.ts'
import type { Session, User } from '../store/types.ts'
import { badRequest, type Reply } from './reply.ts'

export type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE'

export interface AuthInfo {
  user: User
  session: Session
}

export interface RequestContext {
  app: App
  req: IncomingMessage
  method: Method
  path: string // inside the router's prefix
  params: Record<string, string>
  query: URLSearchParams
  body: unknown // parsed JSON, or undefined (no body, or multipart left unread)
  auth: AuthInfo | null
}

export interface AuthedContext extends RequestContext {
  auth: AuthInfo
}

type Handler<C> = (ctx: C) => Reply | Promise<Reply>

export interface Route {
  method: Method
  pattern: string // "/workspaces/:ws/members/:userId", ":name.svg" allowed inside a segment
  auth: boolean
  handler: Handler<RequestContext>
}

// Most of the API needs a signed-in user; routes say so explicitly either way.
export function authed(method: Method, pattern: string, handler: Handler<AuthedContext>): Route {
  return { method, pattern, auth: true, handler: ctx => handler(ctx as AuthedContext) }
}

export function open(method: Method, pattern: string, handler: Handler<RequestContext>): Route {
  return { method, pattern, auth: false, handler }
}

interface Compiled {
  route: Route
  segments: Array<{ regex: RegExp, names: string[], rank: number }>
}

function compileSegment(segment: string): { regex: RegExp, names: string[], rank: number } {
  const names: string[] = []
  const source = segment.replace(/:([A-Za-z_][A-Za-z0-9_]*)|([^:]+)/g, (_m, name: string | undefined, text: string | undefined) => {
    if (name) {
      names.push(name)
      return '([^/]+?)'
    }
    return (text ?? '').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
  })
  // Static segments outrank partial ones, which outrank bare parameters, so
  // "/workspaces/order" wins over "/workspaces/:ws".
  const rank = names.length === 0 ? 2 : source === '([^/]+?)' ? 0 : 1
  return { regex: new RegExp(`^${source}$`), names, rank }
}

export type Match
  = | { kind: 'found', route: Route, params: Record<string, string> }
    | { kind: 'wrong-method', allowed: Method[] }
    | { kind: 'none' }

export class Router {
  private readonly compiled: Compiled[]

  constructor(routes: readonly Route[]) {
    this.compiled = routes.map(route => ({
      route,
      segments: route.pattern.split('/').filter(Boolean).map(compileSegment),
    }))
  }

  match(method: string, path: string): Match {
    const parts = path.split('/').filter(Boolean)
    let best: { c: Compiled, params: Record<string, string>, score: number[] } | null = null
    const allowed = new Set<Method>()
    for (const c of this.compiled) {
      const params = matchSegments(c, parts)
      if (!params) continue
      if (c.route.method !== method) {
        allowed.add(c.route.method)
        continue
      }
      const score = c.segments.map(s => s.rank)
      if (!best || compareScores(score, best.score) > 0) best = { c, params, score }
    }
    if (best) return { kind: 'found', route: best.c.route, params: best.params }
    if (allowed.size > 0) return { kind: 'wrong-method', allowed: [...allowed] }
    return { kind: 'none' }
  }
}

function matchSegments(c: Compiled, parts: string[]): Record<string, string> | null {
  if (c.segments.length !== parts.length) return null
  const params: Record<string, string> = {}
  for (let i = 0; i < parts.length; i++) {
    const seg = c.segments[i]!
    const m = seg.regex.exec(parts[i]!)
    if (!m) return null
    seg.names.forEach((name, j) => {
      try {
        params[name] = decodeURIComponent(m[j + 1]!)
      }
      catch {
        throw badRequest(`Malformed path parameter: ${name}`)
      }
    })
  }
  return params
}

function compareScores(a: number[], b: number[]): number {
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i] !== b[i]) return a[i]! - b[i]!
  }
  return 0
}
