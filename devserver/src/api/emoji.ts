// Emoji beyond the standard table: each workspace's custom emoji (pictures
// served like avatars) and the animated emoji packs the server announces.
import { ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import type { App } from '../app.ts'
import type { CustomEmoji } from '../store/types.ts'
import { membership } from './workspaces.ts'

export function customEmojiRecord(app: App, emoji: CustomEmoji) {
  return {
    id: emoji.id,
    workspaceId: emoji.workspaceId,
    name: emoji.name,
    alias: emoji.alias,
    imageUrl: `${app.urls.api}/api/v1/pictures/${emoji.pictureId}`,
    createdById: emoji.createdById,
  }
}

export const emojiRoutes: Route[] = [
  authed('GET', '/workspaces/:ws/emojis', (ctx) => {
    const { workspace } = membership(ctx)
    const emojis = [...ctx.app.store.customEmojis.values()]
      .filter(e => e.workspaceId === workspace.id)
      .sort((a, b) => a.name.localeCompare(b.name))
    return ok({ emojis: emojis.map(e => customEmojiRecord(ctx.app, e)) })
  }),

  authed('GET', '/emoji-packs', ({ app }) => ok({ packs: app.store.emojiPacks })),
]
