// The composer's document: the node and mark set of a chat message (no images, no rules, headings
// up to 3), the two mention nodes, and the typing shortcuts (typography, emoticons, numbered lists
// only from "1. "). The placeholder is drawn by the component (it highlights a name). Input rules of the editor toolkit never run inside code.
import { Extension, InputRule, Node, mergeAttributes, wrappingInputRule, type Extensions } from '@tiptap/core'
import StarterKit from '@tiptap/starter-kit'
import { OrderedList } from '@tiptap/extension-list'
import Typography from '@tiptap/extension-typography'
import { EMOTICON_RULE, emoticonEmoji } from './composer-suggest'

function mentionLikeNode(name: 'mention' | 'channelMention', trigger: '@' | '#') {
  return Node.create({
    name,
    group: 'inline',
    inline: true,
    atom: true,
    selectable: false,
    addAttributes() {
      const attrs: Record<string, { default: null, parseHTML: (el: HTMLElement) => string | null, renderHTML: (a: Record<string, unknown>) => Record<string, string> }> = {
        id: {
          default: null,
          parseHTML: el => el.getAttribute('data-id'),
          renderHTML: a => (a.id ? { 'data-id': String(a.id) } : {} as Record<string, string>),
        },
        label: {
          default: null,
          parseHTML: el => el.getAttribute('data-label'),
          renderHTML: a => (a.label ? { 'data-label': String(a.label) } : {} as Record<string, string>),
        },
      }
      if (name === 'mention') {
        attrs.mentionType = {
          default: null,
          parseHTML: el => (el.getAttribute('data-mention-type') === 'group' ? 'group' : null),
          renderHTML: a => (a.mentionType === 'group' ? { 'data-mention-type': 'group' } : {} as Record<string, string>),
        }
      }
      return attrs
    },
    parseHTML() {
      return [{ tag: `span[data-type="${name}"]` }]
    },
    renderHTML({ node, HTMLAttributes }) {
      return ['span', mergeAttributes(
        { 'data-type': name, 'class': name === 'mention' ? 'mention' : 'mention mention-channel' },
        HTMLAttributes,
      ), `${trigger}${node.attrs.label ?? node.attrs.id ?? ''}`]
    },
    renderText({ node }) {
      return `${trigger}${node.attrs.label ?? node.attrs.id ?? ''}`
    },
    addKeyboardShortcuts() {
      return {
        // Backspace right after the mention turns it back into its trigger, to pick again.
        Backspace: () => this.editor.commands.command(({ tr, state }) => {
          const { selection } = state
          if (!selection.empty) return false
          const before = selection.$anchor.nodeBefore
          if (before?.type.name !== name) return false
          const from = selection.anchor - before.nodeSize
          tr.insertText(trigger, from, selection.anchor)
          return true
        }),
      }
    },
  })
}

export const MentionNode = mentionLikeNode('mention', '@')
export const ChannelMentionNode = mentionLikeNode('channelMention', '#')

/** Numbered lists start only from "1. " (a typed "3. " stays text). */
const NumberedList = OrderedList.extend({
  addInputRules() {
    return [wrappingInputRule({ find: /^1\.\s$/, type: this.type, getAttributes: () => ({ start: 1 }) })]
  },
})

const emoticons = new InputRule({
  find: EMOTICON_RULE,
  handler: ({ state, range, match }) => {
    const emoticon = match[1]!
    const emoji = emoticonEmoji(emoticon)
    if (!emoji) return null
    // The match ends in the typed space, which may already be in the document; the space
    // before the emoticon stays.
    const end = range.from + match[0].length - 1
    state.tr.insertText(`${emoji} `, end - emoticon.length, range.to)
  },
})

const Emoticons = Extension.create({
  name: 'emoticons',
  addInputRules: () => [emoticons],
})

export function composerExtensions(): Extensions {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      horizontalRule: false,
      underline: false,
      orderedList: false,
      codeBlock: { HTMLAttributes: { spellcheck: 'false' }, exitOnTripleEnter: false },
      link: {
        // A typed address stays text (the message renderer links it); links come from the link button or a paste.
        autolink: false,
        openOnClick: false,
        protocols: [],
        defaultProtocol: 'https',
        HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer' },
        isAllowedUri: (url, ctx) => /^https?:\/\//i.test(url) && ctx.defaultValidate(url),
      },
      trailingNode: false,
    }),
    NumberedList,
    Typography,
    MentionNode,
    ChannelMentionNode,
    Emoticons,
  ]
}
