import type { App } from './app.ts'
import { newId } from './store/ids.ts'
import type { Mail } from './store/types.ts'

// "Sends" an e-mail: it lands in the outbox, which tests read through the
// control API. Nothing is printed, since mails carry tokens and links.
export function sendMail(app: App, mail: Omit<Mail, 'id' | 'createdAt' | 'data'> & { data?: Record<string, string> }): Mail {
  const stored: Mail = { id: newId(), data: {}, ...mail, createdAt: app.clock.now() }
  app.store.mails.push(stored)
  return stored
}
