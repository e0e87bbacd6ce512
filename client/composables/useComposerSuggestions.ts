// Which suggestion list is open in the composer, its items and the highlighted one, and what
// choosing an item does to the document. Follows the editor after every change of content or caret.
import { computed, ref, type ShallowRef } from 'vue'
import type { Editor } from '@tiptap/vue-3'
import { searchEmoji } from '~/utils/emoji'
import {
  channelItems, commandItems, commandName, commandQuery, emojiItems, findTrigger, mentionItems,
  type ChannelLike, type EmojiItem, type MentionItem,
} from '~/utils/composer-suggest'
import type { SlashCommand } from '~/api/composer'
import type { ComposerSources } from './useComposerSources'

export type SuggestionKind = 'mention' | 'channel' | 'emoji' | 'command'

export type SuggestionItem
  = | { kind: 'mention', item: MentionItem }
    | { kind: 'channel', item: ChannelLike }
    | { kind: 'emoji', item: EmojiItem }
    | { kind: 'command', item: SlashCommand }

interface Context {
  conversationId: () => string
  workspaceId: () => string
}

export function useComposerSuggestions(editor: ShallowRef<Editor | undefined>, sources: ComposerSources, ctx: Context) {
  const kind = ref<SuggestionKind | null>(null)
  const query = ref('')
  const range = ref<{ from: number, to: number } | null>(null)
  const active = ref(0)
  // Escape hides a list until the document or the caret changes.
  let dismissedAt: { doc: unknown, pos: number } | null = null

  const items = computed<SuggestionItem[]>(() => {
    const q = query.value
    switch (kind.value) {
      case 'mention':
        return mentionItems(q, sources.membersOf(ctx.conversationId()), sources.groupsOf(ctx.workspaceId()))
          .map(item => ({ kind: 'mention' as const, item }))
      case 'channel':
        return channelItems(q, sources.channels.value).map(item => ({ kind: 'channel' as const, item }))
      case 'emoji':
        return emojiItems(q, sources.customEmoji.value, searchEmoji).map(item => ({ kind: 'emoji' as const, item }))
      case 'command':
        return commandItems(q, sources.commands.value ?? []).map(item => ({ kind: 'command' as const, item }))
      default:
        return []
    }
  })

  // An emoji query with no match closes its list; the others show their "no results" line.
  const open = computed(() => kind.value !== null && (kind.value !== 'emoji' || items.value.length > 0))

  function close(): void {
    kind.value = null
    range.value = null
    active.value = 0
  }

  function set(next: SuggestionKind, q: string, r: { from: number, to: number }): void {
    if (kind.value !== next || query.value !== q) active.value = 0
    kind.value = next
    query.value = q
    range.value = r
  }

  /** Re-reads the caret's surroundings (after each transaction). */
  function update(): void {
    const ed = editor.value
    if (!ed) return close()
    const { state } = ed
    const { selection } = state
    if (dismissedAt) {
      if (dismissedAt.doc === state.doc && dismissedAt.pos === selection.from) return close()
      dismissedAt = null
    }
    if (!selection.empty) return close()
    const $from = selection.$from
    if ($from.parent.type.spec.code || $from.marks().some(m => m.type.spec.code)) return close()
    // The whole text is read only when it may be a command: a single block starting with "/".
    const doc = state.doc
    const maybeCommand = doc.childCount === 1 && doc.textBetween(0, Math.min(doc.content.size, 3)).startsWith('/')
    const commandQ = maybeCommand ? commandQuery(ed.getText({ blockSeparator: '\n' })) : null
    if (commandQ !== null) {
      void sources.loadCommands()
      return set('command', commandQ, { from: 1, to: state.doc.content.size })
    }
    const start = $from.start()
    const before = state.doc.textBetween(start, $from.pos, '\n', '\ufffc')
    const trigger = findTrigger(before)
    if (!trigger) return close()
    if (trigger.kind === 'mention') {
      sources.refreshMembers(ctx.conversationId())
      sources.ensureGroups(ctx.workspaceId())
    }
    else if (trigger.kind === 'channel') sources.ensureChannels()
    else sources.ensureCustomEmoji()
    set(trigger.kind, trigger.query, { from: start + trigger.start, to: $from.pos })
  }

  function dismiss(): void {
    const ed = editor.value
    if (ed) dismissedAt = { doc: ed.state.doc, pos: ed.state.selection.from }
    close()
  }

  function move(step: number): void {
    const count = items.value.length
    if (!count) return
    active.value = (active.value + step + count) % count
  }

  function choose(index = active.value): void {
    const ed = editor.value
    const entry = items.value[index]
    const r = range.value
    if (!ed || !entry || !r) return
    const chain = ed.chain().focus()
    switch (entry.kind) {
      case 'mention': {
        const { item } = entry
        chain.insertContentAt(r, [
          { type: 'mention', attrs: { id: item.id, label: item.label, mentionType: item.kind === 'group' ? 'group' : null } },
          { type: 'text', text: ' ' },
        ])
        break
      }
      case 'channel':
        chain.insertContentAt(r, [
          { type: 'channelMention', attrs: { id: entry.item.id, label: entry.item.name } },
          { type: 'text', text: ' ' },
        ])
        break
      case 'emoji': {
        const text = entry.item.kind === 'custom' ? `:${entry.item.name}:` : entry.item.char
        chain.insertContentAt(r, { type: 'text', text })
        break
      }
      case 'command':
        chain.command(({ tr, state }) => {
          const text = `/${commandName(entry.item)} `
          tr.replaceWith(0, state.doc.content.size, state.schema.node('paragraph', null, state.schema.text(text)))
          return true
        }).focus('end')
        break
    }
    chain.run()
    close()
  }

  /** Keys while a list is open; true when the key was used. */
  function onKey(event: KeyboardEvent): boolean {
    if (!open.value) return false
    if (event.key === 'Escape') {
      dismiss()
      return true
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      move(event.key === 'ArrowDown' ? 1 : -1)
      return true
    }
    if ((event.key === 'Enter' || event.key === 'Tab') && !event.shiftKey) {
      if (!items.value.length) {
        // Nothing to choose: Enter goes on to the editor (and may send), Tab is kept.
        if (event.key === 'Enter') close()
        return event.key === 'Tab'
      }
      choose()
      return true
    }
    return false
  }

  return { kind, query, items, active, open, update, close, dismiss, move, choose, onKey }
}

export type ComposerSuggestions = ReturnType<typeof useComposerSuggestions>
