// Channel types that plugins define: a channel given one carries a sheet of
// typed fields. The devserver runs no plugin code, so the definitions of the
// plugins it knows live here, keyed by plugin id; a workspace offers the
// types of the plugins installed and enabled in it.
import type { Store } from './store.ts'
import type { ConversationPluginType, Id } from './types.ts'

export type SheetFieldType
  = | 'text' | 'markdown' | 'url' | 'url-list' | 'number' | 'currency' | 'select' | 'multi-select'
    | 'tags' | 'boolean' | 'date' | 'image' | 'image-list' | 'group-list'

export interface SheetOption {
  value: string
  label: string
}

export interface SheetField {
  key: string
  label: string
  type: SheetFieldType
  icon?: string
  required?: boolean
  description?: string
  placeholder?: string
  maxLength?: number
  maxItems?: number
  options?: SheetOption[]
  currency?: string
  default?: string // "today" for dates inside new groups
  fields?: SheetField[] // group lists
  display?: Record<string, unknown> // collapse, copyField, titleField, expiresField, hiddenField
}

export interface ChannelType {
  pluginId: string
  typeKey: string
  label: string
  tabLabel: string
  icon: string
  badgeField?: string // a select field whose chosen label becomes the badge
  fields: SheetField[]
}

export const SHOWCASE_PLUGIN = 'showcase'

const STAGES: SheetOption[] = [
  { value: 'idea', label: 'Idea' },
  { value: 'beta', label: 'Beta' },
  { value: 'live', label: 'Live' },
  { value: 'retired', label: 'Retired' },
]

const CHANNEL_TYPES: readonly ChannelType[] = [
  {
    pluginId: SHOWCASE_PLUGIN,
    typeKey: 'product',
    label: 'Product',
    tabLabel: 'Product',
    icon: '📦',
    badgeField: 'stage',
    fields: [
      { key: 'tagline', label: 'Tagline', type: 'text', required: true, maxLength: 120, placeholder: 'One line that sells it' },
      { key: 'stage', label: 'Stage', type: 'select', options: STAGES },
      { key: 'overview', label: 'Overview', type: 'markdown', maxLength: 5000, display: { collapse: true } },
      { key: 'website', label: 'Website', type: 'url', icon: '🔗' },
      { key: 'docs', label: 'Documentation', type: 'url-list', maxItems: 10 },
      { key: 'logo', label: 'Logo', type: 'image' },
      { key: 'screenshots', label: 'Screenshots', type: 'image-list', maxItems: 6 },
      { key: 'price', label: 'Price per seat', type: 'currency', currency: 'EUR' },
      { key: 'seats', label: 'Seats sold', type: 'number' },
      {
        key: 'platforms', label: 'Platforms', type: 'multi-select', maxItems: 4, options: [
          { value: 'linux', label: 'Linux' }, { value: 'windows', label: 'Windows' },
          { value: 'macos', label: 'macOS' }, { value: 'web', label: 'Web' },
        ],
      },
      { key: 'tags', label: 'Tags', type: 'tags', maxItems: 15 },
      { key: 'openSource', label: 'Open source', type: 'boolean' },
      { key: 'launchDate', label: 'Launch date', type: 'date' },
      {
        key: 'coupons', label: 'Coupons', type: 'group-list', maxItems: 50,
        display: { collapse: 3, copyField: 'code', titleField: 'title', expiresField: 'expires', hiddenField: 'internalNote' },
        fields: [
          { key: 'title', label: 'Title', type: 'text', required: true, maxLength: 80 },
          { key: 'code', label: 'Code', type: 'text', required: true, maxLength: 40 },
          { key: 'link', label: 'Link', type: 'url' },
          { key: 'expires', label: 'Expires', type: 'date', default: 'today' },
          { key: 'internalNote', label: 'Internal note', type: 'text', maxLength: 200 },
          { key: 'active', label: 'Active', type: 'boolean' },
        ],
      },
    ],
  },
  {
    pluginId: SHOWCASE_PLUGIN,
    typeKey: 'partner',
    label: 'Partner',
    tabLabel: 'Partner',
    icon: '🤝',
    fields: [
      { key: 'company', label: 'Company', type: 'text', required: true, maxLength: 100 },
      { key: 'website', label: 'Website', type: 'url' },
      { key: 'contact', label: 'Contact', type: 'text', maxLength: 100 },
      { key: 'notes', label: 'Notes', type: 'markdown', maxLength: 2000 },
    ],
  },
]

export function findChannelType(pluginId: string, typeKey: string): ChannelType | undefined {
  return CHANNEL_TYPES.find(t => t.pluginId === pluginId && t.typeKey === typeKey)
}

// Types offered in a workspace: those of its enabled plugin installations.
export function availableChannelTypes(store: Store, workspaceId: Id): ChannelType[] {
  const enabled = new Set([...store.plugins.values()]
    .filter(p => p.workspaceId === workspaceId && p.enabled)
    .map(p => p.pluginId))
  return CHANNEL_TYPES.filter(t => enabled.has(t.pluginId))
}

export interface SheetSummary {
  pluginId: string
  typeKey: string
  tabLabel: string
  icon: string
  badge?: { label: string }
}

// What conversation records carry about the channel's type: enough for the
// header chip and the sheet tab without loading the sheet.
export function sheetSummary(assigned: ConversationPluginType | null): SheetSummary | null {
  if (!assigned) return null
  const type = findChannelType(assigned.pluginId, assigned.typeKey)
  if (!type) return null
  const summary: SheetSummary = { pluginId: type.pluginId, typeKey: type.typeKey, tabLabel: type.tabLabel, icon: type.icon }
  const badgeField = type.fields.find(f => f.key === type.badgeField)
  const chosen = badgeField?.options?.find(o => o.value === assigned.values[badgeField.key])
  if (chosen) summary.badge = { label: chosen.label }
  return summary
}
