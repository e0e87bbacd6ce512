// A demo user's own REST calls, as another client of the same account would make them.
import { DEMO_PASSWORD } from '../../devserver/src/store/seed.ts'
import type { BrowserWorld } from './support.ts'

export type RestCall = <T = unknown>(method: string, path: string, body?: unknown) => Promise<T>

/** Signs `email` in with the demo password; the call fails the test on an error status. */
export async function restAs(world: Pick<BrowserWorld, 'devserver'>, email: string): Promise<RestCall> {
  const answer = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, password: DEMO_PASSWORD }),
  })
  if (!answer.ok) throw new Error(`signing in ${email} answered ${answer.status}`)
  const { token } = await answer.json() as { token: string }
  return async <T = unknown>(method: string, path: string, body?: unknown): Promise<T> => {
    const r = await fetch(`${world.devserver.url}/api/v1${path}`, {
      method, headers: { 'authorization': `Bearer ${token}`, 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!r.ok) throw new Error(`${method} ${path} answered ${r.status}`)
    return (r.status === 204 ? null : r.json()) as Promise<T>
  }
}
