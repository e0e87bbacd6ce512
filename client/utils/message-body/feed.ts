// A monitoring bot's message in a feed conversation read as a card: status, title, body lines
// and fields.

export type FeedStatus = 'firing' | 'resolved' | null

export interface FeedField {
  key: string
  value: string
  /** Set when the value is only inline code spans (three or more): shown as labels. */
  labels: string[] | null
}

export interface FeedCard {
  broadcast: string | null
  status: FeedStatus
  title: string
  lines: string[]
  fields: FeedField[]
}

const BROADCAST = /^@(channel|here|all)\b[ \t]*/i
const STATUS = /^(\*\*)?\[(FIRING|RESOLVED|OK|ALERTING)(?::\d+)?\]\1?\s*/i
const RULE = /^([-*_])\1{2,}$/
const FIELD = /^\*\*([^*\n]{1,40}):\*\*\s*(.*)$/
const BODY_KEYS = new Set(['summary', 'description', 'message', 'özet', 'ozet', 'açıklama', 'aciklama'])
const LABELS = /^(?:`[^`]+`\s*){3,}$/

function field(line: string): { key: string, value: string } | null {
  const match = FIELD.exec(line)
  return match ? { key: match[1]!.trim(), value: match[2]!.trim() } : null
}

function toField(key: string, value: string): FeedField {
  const labels = LABELS.test(value) ? Array.from(value.matchAll(/`([^`]+)`/g), m => m[1]!) : null
  return { key, value, labels }
}

export function parseFeedCard(body: string): FeedCard {
  let text = body.replace(/^\s+/, '')
  let broadcast: string | null = null
  const mark = BROADCAST.exec(text)
  if (mark) {
    broadcast = mark[1]!.toLowerCase()
    text = text.slice(mark[0].length)
  }
  const [first = '', ...others] = text.split('\n')
  let status: FeedStatus = null
  let title = first.trim()
  const tag = STATUS.exec(title)
  if (tag) {
    const word = tag[2]!.toUpperCase()
    status = word === 'FIRING' || word === 'ALERTING' ? 'firing' : 'resolved'
    title = title.slice(tag[0].length).trim()
  }
  const lines: string[] = []
  const fields: FeedField[] = []
  const take = (line: string) => {
    const found = field(line)
    if (found && BODY_KEYS.has(found.key.toLowerCase())) lines.push(found.value)
    else if (found) fields.push(toField(found.key, found.value))
    else lines.push(line)
  }
  const titleField = field(title)
  if (titleField) {
    take(title)
    title = ''
  }
  for (const raw of others) {
    const line = raw.trim()
    if (!line || RULE.test(line)) continue
    take(line)
  }
  return { broadcast, status, title, lines, fields }
}
