// The realtime side of the workspace pages: one connection manager and event router per server
// for the client run, one notification policy for all of them, and the layout's part of it
// (connect when shown, follow the workspace, disconnect on leaving, the unread label).
import { computed, effectScope, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { useHead, useNuxtApp, useRouter } from '#imports'
import { getToken } from '~/api/tokens'
import type { Conversation } from '~/api/conversations'
import { loadNativeShell, type NativeShellAdapter } from '~/native'
import { createConnectionManager, type ConnectionManager, type ManagedWorkspaceStore } from '~/realtime/manager'
import { createEventRouter, type EventRouter, type RouterMessageStore, type RouterWorkspaceStore } from '~/realtime/router'
import { createSessionFollower, routerMessageStore } from '~/realtime/message-glue'
import { createNotificationPolicy, type NotificationPolicy } from '~/realtime/notifications'
import { APP_TITLE, computeUnreadLabel } from '~/realtime/unread-label'
import { createFaviconDot, type IconLink } from '~/realtime/favicon-dot'
import { useAuthStore } from '~/stores/auth'
import { playMentionSound, playMessageSound } from '~/stores/preferences-sounds'
import { useActivitiesStore } from '~/stores/activities'
import { useMessagesStore } from '~/stores/messages'
import { useProfilesStore } from '~/stores/profiles'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'
import { createServerValidator } from '~/composables/useServerValidator'
import { conversationDisplayName } from '~/utils/conversations'
import { routes } from '~/utils/routes'

export interface ServerRealtime {
  manager: ConnectionManager
  router: EventRouter
}

type Translate = (key: string, params?: Record<string, unknown>) => string

const connections = new Map<string, ServerRealtime>()
let policy: NotificationPolicy | null = null
let shell: NativeShellAdapter | null = null
let shellLoad: Promise<NativeShellAdapter | null> | null = null

// Outside the desktop program there is no host: sounds still play, notifications do not.
function loadShell(): Promise<NativeShellAdapter | null> {
  shellLoad ??= loadNativeShell().then(s => (shell = s), () => null)
  return shellLoad
}

const isFocused = () => document.hasFocus()
const isVisibleAndFocused = () => document.visibilityState === 'visible' && document.hasFocus()

// The statuses of the signed-in users whose workspace pages are open, by server.
const ownStatus = new Map<string, () => string | null | undefined>()

/** The one notification policy of the client run. */
export function notificationPolicy(): NotificationPolicy {
  policy ??= createNotificationPolicy({
    host: () => shell,
    playMentionSound,
    playMessageSound,
    isFocused,
    // "Do not disturb" on the server being shown silences everything but reminders.
    doNotDisturb: () => {
      const active = useServersStore().activeServerUrl
      return !!active && ownStatus.get(active)?.() === 'dnd'
    },
  })
  return policy
}

function listen(target: EventTarget, events: string[], callback: () => void): () => void {
  for (const event of events) target.addEventListener(event, callback)
  return () => {
    for (const event of events) target.removeEventListener(event, callback)
  }
}

function createServerRealtime(serverUrl: string, t: Translate, navigate: (path: string) => void): ServerRealtime {
  const servers = useServersStore()
  const workspace = () => useWorkspaceStore(serverUrl)
  const auth = () => useAuthStore(serverUrl)
  const api = () => servers.getApiClient(serverUrl)
  const notifications = notificationPolicy()
  const label = (c: Conversation) =>
    conversationDisplayName(c, { you: t('workspace.sidebar.you'), untitled: t('workspace.sidebar.untitledConversation') })

  ownStatus.set(serverUrl, () => auth().user?.status)
  let messages: RouterMessageStore | null = null
  const messageStore = () => (messages ??= routerMessageStore(useMessagesStore(serverUrl), () => auth().user?.id ?? null))
  // Signing out (or in as someone else) leaves nothing of the cached timelines. The watcher
  // lives as long as the connection, not as the page that created it.
  const session = createSessionFollower()
  effectScope(true).run(() => watch(() => auth().user?.id ?? null, (id) => {
    if (session(id, !!getToken(serverUrl))) {
      useMessagesStore(serverUrl).reset()
      useActivitiesStore(serverUrl).$reset()
    }
  }, { immediate: true }))
  const holder: { router: EventRouter | null } = { router: null }
  const manager = createConnectionManager({
    serverUrl,
    readToken: () => getToken(serverUrl)?.accessToken || null,
    storedWsPort: () => servers.findServerByUrl(serverUrl)?.wsPort,
    async revalidate() {
      const fresh = await createServerValidator().validateServer(serverUrl)
      const record = servers.findServerByUrl(serverUrl)
      if (!fresh) return null
      if (record) {
        servers.addServer({ ...record, wsPort: fresh.wsPort, defaultAvatar: fresh.defaultAvatar, channelPattern: fresh.channelPattern })
      }
      return { wsUrl: fresh.wsUrl, wsPort: fresh.wsPort }
    },
    api,
    workspace: () => workspace() as unknown as ManagedWorkspaceStore,
    auth,
    route: (event, payload) => holder.router?.route(event, payload),
    onVisible: callback => listen(document, ['visibilitychange'], () => {
      if (document.visibilityState === 'visible') callback()
    }),
    onReachable: callback => listen(window, ['online', 'focus'], callback),
    onThreadOpened: parentId => useMessagesStore(serverUrl).activateThread(parentId),
    onTeardown: () => {
      notifications.cancelPending()
      holder.router?.reset()
    },
  })

  const router = createEventRouter({
    manager,
    notify: request => notifications.notify(request),
    auth: () => {
      const store = auth()
      return {
        user: store.user,
        updateStatus: (fields) => {
          const status = typeof fields.status === 'string' && fields.status ? fields.status : store.user?.status ?? 'online'
          const extra: Record<string, string | null> = {}
          for (const key of ['statusEmoji', 'statusText', 'statusExpiresAt'] as const) {
            if (key in fields) extra[key] = (fields[key] as string | null) ?? null
          }
          store.updateStatus(status, extra)
        },
        updateAvatar: url => store.updateAvatar(url),
      }
    },
    workspace: () => workspace() as unknown as RouterWorkspaceStore,
    messages: messageStore,
    activities: () => {
      const store = useActivitiesStore(serverUrl)
      return {
        addActivity: a => store.addActivity(a),
        fetchUnreadCount: force => store.fetchUnreadCount(workspace().workspace?.id, { force }),
        markConversationActivitiesRead: id => store.markConversationActivitiesRead(id),
        markActivityRead: id => store.markActivityRead(id),
      }
    },
    profiles: () => useProfilesStore(serverUrl),
    api,
    isVisibleAndFocused,
    isFocused,
    t,
    conversationTitle: c => label(c as unknown as Conversation),
    channelName: id => workspace().conversations.find(c => c.id === id)?.name,
    memberName: userId => workspace().members.find(m => m.userId === userId)?.user?.displayName,
    navigate,
    conversationPath: routes.conversation,
  })
  holder.router = router
  // The thread panel names the open thread through the messages store.
  useMessagesStore(serverUrl).bindThreadRealtime({ setActiveThread: id => manager.setActiveThread(id) })
  return { manager, router }
}

/** The realtime connection of a server (created on first use, kept for the client run). */
export function useServerRealtime(serverUrl: string): ServerRealtime {
  let entry = connections.get(serverUrl)
  if (!entry) {
    const i18n = useNuxtApp().$i18n
    const router = useRouter()
    entry = createServerRealtime(serverUrl, (key, params) => i18n.t(key, params ?? {}), path => void router.push(path))
    connections.set(serverUrl, entry)
  }
  return entry
}

/**
 * For the workspace layout: connects while it is shown, follows the workspace in the address,
 * disconnects when the workspace pages are left, and keeps the window title, the launcher
 * badge and the favicon dot on the unread label.
 */
export function useWorkspaceRealtime(serverUrl: Ref<string | null>, serverSlug: Ref<string>, workspaceSlug: Ref<string>): void {
  const servers = useServersStore()
  const i18n = useNuxtApp().$i18n
  let current: { url: string, realtime: ServerRealtime } | null = null
  let mounted = false

  function attach(url: string | null): void {
    if (current?.url === url) return
    current?.realtime.manager.disconnect()
    current = null
    if (!url || !mounted) return
    current = { url, realtime: useServerRealtime(url) }
    if (serverSlug.value && workspaceSlug.value) void current.realtime.manager.connect(serverSlug.value, workspaceSlug.value)
  }

  onMounted(() => {
    mounted = true
    void loadShell().then(() => notificationPolicy().requestPermission())
    attach(serverUrl.value)
  })

  watch(serverUrl, url => attach(url))

  watch([serverSlug, workspaceSlug], ([server, slug]) => {
    if (current && server && slug) current.realtime.manager.setNavigationContext(server, slug)
  })

  const store = computed(() => (serverUrl.value ? useWorkspaceStore(serverUrl.value) : null))

  // A new workspace or a changed list: subscriptions follow the conversations the user can read.
  watch(() => store.value?.conversations.map(c => c.id).join(','), () => {
    current?.realtime.manager.subscribeToAll()
  })
  watch(() => store.value?.workspace?.id, (id) => {
    if (id) void current?.realtime.manager.loadOtherWorkspaces()
  })
  watch(() => store.value?.activeConversationId ?? null, (id) => {
    current?.realtime.manager.setActiveConversation(id)
  }, { immediate: true })

  const label = computed(() => {
    const s = store.value
    const url = serverUrl.value
    if (!s || !url) return null
    const active = s.activeConversation as Conversation | null
    return computeUnreadLabel({
      conversations: s.conversations.map(c => ({
        id: c.id,
        type: c.type,
        isMuted: c.isMuted === true,
        level: s.getNotificationLevel(c.id),
      })),
      unreadCounts: s.unreadCounts,
      mentionCounts: s.mentionCounts,
      workspaceId: s.workspace?.id ?? null,
      workspaceUnreadTotals: s.workspaceUnreadTotals,
      workspaceMentionTotals: s.workspaceMentionTotals,
      activityUnread: 0,
      titleParts: [
        active ? conversationDisplayName(active, { you: i18n.t('workspace.sidebar.you'), untitled: i18n.t('workspace.sidebar.untitledConversation') }) : null,
        s.workspace?.name,
        servers.findServerByUrl(url)?.appName,
      ],
    })
  })

  const iconLinks = ref<IconLink[]>([])
  const favicon = createFaviconDot(links => (iconLinks.value = links))
  // Head entries go when the layout does: the title and the page's own icons come back.
  useHead({ title: computed(() => label.value?.title ?? APP_TITLE), link: computed(() => iconLinks.value.map(link => ({ ...link, rel: 'icon' as const }))) })

  let badge: string | null = null
  function sendBadge(text: string): void {
    if (text === badge) return
    badge = text
    void loadShell().then(s => s?.setBadge(text)).catch(() => undefined)
  }
  watch(() => label.value?.badge ?? '', text => sendBadge(text), { immediate: true })
  watch(() => label.value?.dot ?? false, on => void favicon.show(on), { immediate: true })

  onBeforeUnmount(() => {
    mounted = false
    attach(null)
    sendBadge('')
  })
}
