// Channel sheet values between the editor and the server, and how display values read.
import type { SheetFieldDefinition } from '../api/conversations'

export interface SheetImage {
  imageId: string
  url?: string
  alt?: string | null
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)

function imageOut(value: unknown): Record<string, unknown> | null {
  if (!isObject(value) || typeof value.imageId !== 'string') return null
  return value.alt ? { imageId: value.imageId, alt: value.alt } : { imageId: value.imageId }
}

/** One value as the server takes it: images by id (with `alt` in lists), groups converted field by field. */
export function toSheetValue(field: SheetFieldDefinition, value: unknown): unknown {
  switch (field.type) {
    case 'image-list':
      return Array.isArray(value) ? value.map(imageOut).filter(Boolean) : []
    case 'image':
      return isObject(value) && typeof value.imageId === 'string' ? value.imageId : null
    case 'group-list':
      return Array.isArray(value)
        ? value.filter(isObject).map((item) => {
            const out: Record<string, unknown> = {}
            if (item._id !== undefined) out._id = item._id
            for (const nested of field.fields ?? []) {
              if (item[nested.key] !== undefined) out[nested.key] = toSheetValue(nested, item[nested.key])
            }
            return out
          })
        : []
    case 'url-list': {
      const lines = typeof value === 'string' ? value.split('\n') : Array.isArray(value) ? value.map(String) : []
      return lines.map(l => l.trim()).filter(Boolean)
    }
    default:
      return value
  }
}

export function toSheetValues(schema: readonly SheetFieldDefinition[], values: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (const field of schema) if (values[field.key] !== undefined) out[field.key] = toSheetValue(field, values[field.key])
  return out
}

/** The field errors of a failed save keyed by path ("coupons.2.code"). */
export function fieldErrorMap(errors: readonly { field: string, message: string }[] | undefined): Record<string, string> {
  const map: Record<string, string> = {}
  for (const e of errors ?? []) if (!(e.field in map)) map[e.field] = e.message
  return map
}

/** A currency amount in the user's locale without fraction digits; "amount CODE" when that fails. */
export function formatCurrency(value: unknown, locale?: string, fallbackCurrency?: string): string {
  const amount = isObject(value) ? Number(value.amount) : Number(value)
  const currency = (isObject(value) && typeof value.currency === 'string' ? value.currency : fallbackCurrency) ?? ''
  if (!Number.isFinite(amount)) return ''
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency, maximumFractionDigits: 0, minimumFractionDigits: 0 }).format(amount)
  }
  catch {
    return `${amount} ${currency}`.trim()
  }
}

export function optionLabel(field: Pick<SheetFieldDefinition, 'options'>, value: unknown): string {
  for (const o of field.options ?? []) {
    if (typeof o === 'string' ? o === value : o.value === value) return typeof o === 'string' ? o : (o.label ?? o.value)
  }
  return String(value ?? '')
}
