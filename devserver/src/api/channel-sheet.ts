// The channel sheet: a channel given a plugin-defined type carries a record
// of typed fields. Reading it, choosing the type, uploading its pictures and
// saving its values, each value checked against its field's definition.
import type { App } from '../app.ts'
import { readMultipart } from '../http/multipart.ts'
import { badRequest, fieldProblem, HttpError, ok, type FieldError } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { sniffImageType } from '../lib/images.ts'
import { isPlainObject } from '../lib/json.ts'
import { availableChannelTypes, findChannelType, sheetSummary, type ChannelType, type SheetField } from '../store/channel-types.ts'
import { channelPermissions } from '../store/conversations.ts'
import { newId } from '../store/ids.ts'
import type { Conversation, Id } from '../store/types.ts'
import { publishConversationUpdate } from '../ws/publish.ts'
import { permitted, readable } from './conversations.ts'
import { AVATAR_MAX_BYTES } from './profile.ts'

const IMAGE_MAX_BYTES = AVATAR_MAX_BYTES
const DEFAULT_MAX_ITEMS: Partial<Record<SheetField['type'], number>> = { 'tags': 15, 'image-list': 10, 'group-list': 50 }
const TAG_MAX = 40
const ALT_MAX = 200
const TEXT_MAX = 1000
const DATE = /^\d{4}-\d{2}-\d{2}$/

type Values = Record<string, unknown>

function pictureUrl(app: App, id: Id): string {
  return `${app.urls.api}/api/v1/pictures/${id}`
}

// Stored images are {imageId, alt}; readers also get their address.
function withUrls(app: App, field: SheetField, value: unknown): unknown {
  if (value === null || value === undefined) return value
  const image = (v: { imageId: string, alt?: string | null }) => ({ imageId: v.imageId, url: pictureUrl(app, v.imageId), alt: v.alt ?? null })
  switch (field.type) {
    case 'image': return image(value as { imageId: string })
    case 'image-list': return (value as Array<{ imageId: string, alt: string | null }>).map(image)
    case 'group-list': return (value as Values[]).map(item => resolveGroup(app, field.fields ?? [], item))
    default: return value
  }
}

function resolveGroup(app: App, fields: SheetField[], item: Values): Values {
  const out: Values = { _id: item['_id'] }
  for (const f of fields) if (item[f.key] !== undefined) out[f.key] = withUrls(app, f, item[f.key])
  return out
}

function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0)
}

function sheetDocument(app: App, conversation: Conversation, userId: Id) {
  const assigned = conversation.pluginType
  const type = assigned ? findChannelType(assigned.pluginId, assigned.typeKey) : undefined
  const values = assigned?.values ?? {}
  const resolved: Values = {}
  if (type) for (const f of type.fields) if (values[f.key] !== undefined) resolved[f.key] = withUrls(app, f, values[f.key])
  return {
    pluginType: type
      ? { pluginId: type.pluginId, typeKey: type.typeKey, label: type.label, tabLabel: type.tabLabel, icon: type.icon }
      : null,
    fields: (type?.fields ?? []).filter(f => !isEmpty(resolved[f.key])).map(f => ({
      key: f.key,
      label: f.label,
      type: f.type,
      value: resolved[f.key],
      display: f.display ?? {},
      ...(f.fields ? { fields: f.fields.map(n => ({ key: n.key, label: n.label, type: n.type })) } : {}),
    })),
    availableTypes: availableChannelTypes(app.store, conversation.workspaceId)
      .map(t => ({ pluginId: t.pluginId, typeKey: t.typeKey, label: t.label, icon: t.icon })),
    canEdit: channelPermissions(app.store, userId, conversation).canManage,
    editor: { schema: type?.fields ?? [], values: resolved },
    summary: sheetSummary(assigned),
  }
}

// Checks one value against its field. Returns the value to store, after
// recording any problem under `path` ("coupons.2.code" inside groups).
class SheetValidator {
  readonly errors: FieldError[] = []
  private readonly app: App

  constructor(app: App) {
    this.app = app
  }

  private fail(path: string, message: string): undefined {
    this.errors.push({ field: path, message })
    return undefined
  }

  record(fields: SheetField[], input: Values, prefix: string): Values {
    const out: Values = {}
    for (const key of Object.keys(input)) {
      if (key !== '_id' && !fields.some(f => f.key === key)) this.fail(prefix + key, `Unknown field: ${key}`)
    }
    for (const field of fields) {
      const path = prefix + field.key
      const raw = input[field.key]
      if (isEmpty(typeof raw === 'string' ? raw.trim() : raw)) {
        if (field.required) this.fail(path, `${field.label} is required`)
        continue
      }
      const value = this.value(field, raw, path)
      if (value !== undefined) out[field.key] = value
    }
    return out
  }

  private value(field: SheetField, raw: unknown, path: string): unknown {
    const label = field.label
    const maxItems = field.maxItems ?? DEFAULT_MAX_ITEMS[field.type]
    const list = (): unknown[] | undefined => {
      if (!Array.isArray(raw)) return this.fail(path, `${label} must be a list`)
      if (maxItems !== undefined && raw.length > maxItems) return this.fail(path, `${label} takes at most ${maxItems} items`)
      return raw
    }
    switch (field.type) {
      case 'text':
      case 'markdown': {
        if (typeof raw !== 'string') return this.fail(path, `${label} must be text`)
        const text = field.type === 'text' ? raw.trim() : raw
        const max = field.maxLength ?? (field.type === 'text' ? TEXT_MAX : 10 * TEXT_MAX)
        if ([...text].length > max) return this.fail(path, `${label} must be at most ${max} characters`)
        return text
      }
      case 'url':
        return this.url(raw, path, label)
      case 'url-list': {
        const lines = typeof raw === 'string' ? raw.split('\n') : list()
        if (!lines) return undefined
        const urls = lines.filter(l => !(typeof l === 'string' && l.trim() === ''))
        if (maxItems !== undefined && urls.length > maxItems) return this.fail(path, `${label} takes at most ${maxItems} items`)
        const out = urls.map((u, i) => this.url(u, `${path}.${i}`, label))
        return out.every(u => u !== undefined) ? out : undefined
      }
      case 'number': {
        const n = typeof raw === 'string' ? Number(raw.trim()) : raw
        if (typeof n !== 'number' || !Number.isFinite(n)) return this.fail(path, `${label} must be a number`)
        if (n < 0) return this.fail(path, `${label} must not be negative`)
        return n
      }
      case 'currency': {
        const given = isPlainObject(raw) ? raw : { amount: raw, currency: field.currency }
        const amount = typeof given['amount'] === 'string' ? Number(given['amount']) : given['amount']
        const currency = given['currency'] ?? field.currency
        if (typeof amount !== 'number' || !Number.isFinite(amount) || amount < 0) return this.fail(path, `${label} must be an amount of at least 0`)
        if (typeof currency !== 'string' || !/^[A-Z]{3}$/.test(currency)) return this.fail(path, `${label} needs a three-letter currency code`)
        return { amount, currency }
      }
      case 'select':
        if (!field.options?.some(o => o.value === raw)) return this.fail(path, `${label}: choose one of the offered options`)
        return raw
      case 'multi-select': {
        const chosen = list()
        if (!chosen) return undefined
        if (!chosen.every(v => field.options?.some(o => o.value === v))) return this.fail(path, `${label}: choose among the offered options`)
        return [...new Set(chosen)]
      }
      case 'tags': {
        const tags = list()
        if (!tags) return undefined
        if (!tags.every(t => typeof t === 'string' && t.trim() !== '' && [...t.trim()].length <= TAG_MAX)) {
          return this.fail(path, `${label}: each tag is 1 to ${TAG_MAX} characters`)
        }
        return tags.map(t => (t as string).trim())
      }
      case 'boolean':
        if (typeof raw !== 'boolean') return this.fail(path, `${label} must be true or false`)
        return raw
      case 'date':
        if (typeof raw !== 'string' || !DATE.test(raw) || Number.isNaN(Date.parse(`${raw}T00:00:00Z`))
          || new Date(`${raw}T00:00:00Z`).toISOString().slice(0, 10) !== raw) {
          return this.fail(path, `${label} must be a date (YYYY-MM-DD)`)
        }
        return raw
      case 'image':
        return this.image(raw, path, label)
      case 'image-list': {
        const images = list()
        if (!images) return undefined
        const out = images.map((img, i) => this.image(img, `${path}.${i}`, label))
        return out.every(v => v !== undefined) ? out : undefined
      }
      case 'group-list': {
        const groups = list()
        if (!groups) return undefined
        const out = groups.map((g, i) => {
          if (!isPlainObject(g)) return this.fail(`${path}.${i}`, `${label}: each entry must be an object`)
          const id = typeof g['_id'] === 'string' && g['_id'] !== '' ? g['_id'] : newId()
          return { _id: id, ...this.record(field.fields ?? [], g, `${path}.${i}.`) }
        })
        return out.every(v => v !== undefined) ? out : undefined
      }
    }
  }

  // Web addresses only: other schemes (javascript:, data:, file:) would run
  // or open something in the reader's app.
  private url(raw: unknown, path: string, label: string): string | undefined {
    if (typeof raw !== 'string') return this.fail(path, `${label} must be a web address`)
    const text = raw.trim()
    let parsed: URL
    try {
      parsed = new URL(text)
    }
    catch {
      return this.fail(path, `${label} must be a web address starting with http:// or https://`)
    }
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') {
      return this.fail(path, `${label} must be a web address starting with http:// or https://`)
    }
    return text
  }

  // An image is its upload's id, bare or as {imageId, alt}.
  private image(raw: unknown, path: string, label: string): { imageId: string, alt: string | null } | undefined {
    const given = typeof raw === 'string' ? { imageId: raw } : isPlainObject(raw) ? raw : null
    const imageId = given?.['imageId']
    if (typeof imageId !== 'string' || !this.app.store.pictures.has(imageId)) return this.fail(path, `${label}: unknown image`)
    const alt = given?.['alt'] ?? null
    if (alt !== null && (typeof alt !== 'string' || [...alt].length > ALT_MAX)) return this.fail(path, `${label}: the description must be at most ${ALT_MAX} characters`)
    return { imageId, alt: alt === null || alt.trim() === '' ? null : alt.trim() }
  }
}

function announceSheet(app: App, conversation: Conversation): void {
  app.hub.toConversation(conversation.id, 'conversation_plugin_type_updated', { conversationId: conversation.id })
  publishConversationUpdate(app, conversation)
}

function typedChannel(conversation: Conversation): { type: ChannelType, values: Values } {
  const assigned = conversation.pluginType
  const type = assigned ? findChannelType(assigned.pluginId, assigned.typeKey) : undefined
  if (!assigned || !type) throw badRequest('This channel has no type')
  return { type, values: assigned.values }
}

export const channelSheetRoutes: Route[] = [
  authed('GET', '/conversations/:id/plugin-type', ctx =>
    ok(sheetDocument(ctx.app, readable(ctx), ctx.auth.user.id))),

  // Choosing the type the channel already has keeps its values; another
  // type starts empty.
  authed('PUT', '/conversations/:id/plugin-type', (ctx) => {
    const conversation = permitted(ctx, 'canManage', 'Only channel admins can change the channel type')
    if (conversation.type !== 'channel') throw badRequest('Only channels can have a type')
    const f = new Fields(ctx.body)
    const pluginId = f.get('pluginId')
    if (pluginId === null || pluginId === undefined) {
      conversation.pluginType = null
    }
    else {
      const typeKey = f.get('typeKey')
      const type = availableChannelTypes(ctx.app.store, conversation.workspaceId)
        .find(t => t.pluginId === pluginId && t.typeKey === typeKey)
      if (!type) throw fieldProblem(400, 'typeKey', 'No such channel type in this workspace')
      const same = conversation.pluginType?.pluginId === type.pluginId && conversation.pluginType.typeKey === type.typeKey
      if (!same) conversation.pluginType = { pluginId: type.pluginId, typeKey: type.typeKey, values: {} }
    }
    announceSheet(ctx.app, conversation)
    return ok(sheetDocument(ctx.app, conversation, ctx.auth.user.id))
  }),

  authed('POST', '/conversations/:id/plugin-type/images', async (ctx) => {
    permitted(ctx, 'canManage', 'Only channel admins can edit the channel sheet')
    const form = await readMultipart(ctx.req, IMAGE_MAX_BYTES + 64 * 1024)
    const file = form.files['file']
    if (!file || file.data.length === 0) throw badRequest('Choose an image to upload (field "file")')
    if (file.data.length > IMAGE_MAX_BYTES) throw new HttpError(413, 'The image exceeds the 2 MB limit')
    const mimeType = sniffImageType(file.data)
    if (mimeType !== 'image/jpeg' && mimeType !== 'image/png' && mimeType !== 'image/webp') {
      throw badRequest('File type not allowed: use a JPEG, PNG or WebP image')
    }
    const id = newId()
    ctx.app.store.pictures.set(id, { id, ownerId: ctx.auth.user.id, mimeType, data: file.data, createdAt: ctx.app.clock.now() })
    return ok({ imageId: id, url: pictureUrl(ctx.app, id) })
  }),

  authed('PUT', '/conversations/:id/plugin-type/values', (ctx) => {
    const conversation = permitted(ctx, 'canManage', 'Only channel admins can edit the channel sheet')
    const { type } = typedChannel(conversation)
    const input = new Fields(ctx.body).get('values')
    if (!isPlainObject(input)) throw fieldProblem(400, 'values', 'values must be an object')
    const validator = new SheetValidator(ctx.app)
    const values = validator.record(type.fields, input, '')
    if (validator.errors.length > 0) throw badRequest(validator.errors[0]!.message, validator.errors)
    conversation.pluginType!.values = values
    announceSheet(ctx.app, conversation)
    return ok(sheetDocument(ctx.app, conversation, ctx.auth.user.id))
  }),
]
