// Who is typing where. A typist is forgotten 3 s after their last typing event; our own typing
// actions share one 1 s throttle across every conversation and thread.
import { reactive } from 'vue'

export const TYPING_EXPIRY_MS = 3000
export const TYPING_THROTTLE_MS = 1000

export interface Typist {
  userId: string
  displayName: string
}

export interface TypingSender {
  sendTyping: (conversationId: string, parentId?: string | null) => void
}

export const threadKey = (parentId: string) => `thread:${parentId}`

export function createTypingTracker(now: () => number = Date.now) {
  // Reactive so indicators follow; the timers stay outside it.
  const table = reactive(new Map<string, Typist[]>())
  const timers = new Map<string, ReturnType<typeof setTimeout>>()
  let lastSent = Number.NEGATIVE_INFINITY

  const timerId = (key: string, userId: string) => `${key}\u0000${userId}`

  function removeTypingUser(key: string, userId: string): void {
    const id = timerId(key, userId)
    const timer = timers.get(id)
    if (timer) clearTimeout(timer)
    timers.delete(id)
    const list = table.get(key)
    if (!list) return
    const rest = list.filter(t => t.userId !== userId)
    if (rest.length) table.set(key, rest)
    else table.delete(key)
  }

  function addTypingUser(conversationId: string, userId: string, displayName: string, parentId?: string | null): void {
    const key = parentId ? threadKey(parentId) : conversationId
    const id = timerId(key, userId)
    const previous = timers.get(id)
    if (previous) clearTimeout(previous)
    timers.set(id, setTimeout(() => removeTypingUser(key, userId), TYPING_EXPIRY_MS))
    const list = table.get(key) ?? []
    if (!list.some(t => t.userId === userId)) table.set(key, [...list, { userId, displayName }])
  }

  function sendTyping(client: TypingSender | null, conversationId: string, parentId?: string | null): void {
    if (!client) return
    const time = now()
    if (time - lastSent < TYPING_THROTTLE_MS) return
    lastSent = time
    client.sendTyping(conversationId, parentId)
  }

  function cleanup(): void {
    for (const timer of timers.values()) clearTimeout(timer)
    timers.clear()
    table.clear()
    lastSent = Number.NEGATIVE_INFINITY
  }

  return {
    addTypingUser,
    removeTypingUser,
    sendTyping,
    getTypingUsers: (conversationId: string): Typist[] => table.get(conversationId) ?? [],
    getThreadTypingUsers: (parentId: string): Typist[] => table.get(threadKey(parentId)) ?? [],
    cleanup,
    /** Live expiry timers (for the benchmarks). */
    timerCount: () => timers.size,
  }
}

export type TypingTracker = ReturnType<typeof createTypingTracker>
