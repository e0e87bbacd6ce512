// The text of a system message's pill: which catalog entry, and with which parameters.
import { metaValue, type Message } from '../../api/messages'

export interface SystemLine {
  key: string | null
  params: Record<string, unknown>
  /** Used when the key is missing from the catalog, or when there is no action. */
  fallback: string
}

export function systemLine(message: Pick<Message, 'metadata' | 'content'>): SystemLine {
  const action = metaValue<string>(message, 'system_action', 'systemAction')
  const raw = metaValue<Record<string, unknown>>(message, 'system_params', 'systemParams')
  const params = raw && typeof raw === 'object' ? raw : {}
  const fallback = message.content ?? ''
  if (typeof action !== 'string' || !action) return { key: null, params, fallback }
  if (action === 'member_role_changed') {
    const variant = String(params.self) === '1'
      ? 'member_role_stepped_down'
      : params.role === 'admin' ? 'member_role_promoted' : 'member_role_demoted'
    return { key: `workspace.chat.system.${variant}`, params, fallback }
  }
  // Plural entries pick their form from the count.
  return { key: `workspace.chat.system.${action}`, params, fallback }
}
