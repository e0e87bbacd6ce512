// The profiles of people as the person panel and the sender card show them, one cache per
// server for the page's life. Realtime presence patches cached entries so they never go stale.
import { computed, ref, shallowReactive } from 'vue'
import type { ApiClient } from '../api/client'
import type { Person } from '../api/workspaces'
import { defineServerStore } from './server-store'

export interface Profile extends Person {
  username?: string | null
  lastSeenAt?: string | null
}

/** The answer is the person record, bare or under `user`/`person`. */
function profileOf(answer: unknown): Profile | null {
  if (!answer || typeof answer !== 'object') return null
  const a = answer as Record<string, unknown>
  for (const inner of [a.user, a.person]) {
    if (inner && typeof inner === 'object' && typeof (inner as Profile).id === 'string') return inner as Profile
  }
  return typeof a.id === 'string' ? (a as unknown as Profile) : null
}

export function createProfileCache(api: () => ApiClient) {
  const profiles = shallowReactive(new Map<string, Profile>())
  const flights = new Map<string, Promise<Profile | null>>()
  const running = ref(0)

  /** The cached profile, else one request per user however many ask at once; null on failure. */
  function fetchProfile(userId: string, workspaceId?: string | null): Promise<Profile | null> {
    const cached = profiles.get(userId)
    if (cached) return Promise.resolve(cached)
    const flight = flights.get(userId)
    if (flight) return flight
    const query = workspaceId ? `?workspaceId=${encodeURIComponent(workspaceId)}` : ''
    running.value++
    const request = api().get<unknown>(`/api/v1/users/${encodeURIComponent(userId)}${query}`)
      .then((answer) => {
        const profile = profileOf(answer)
        if (profile) profiles.set(userId, profile)
        return profile
      })
      .catch(() => null)
      .finally(() => {
        flights.delete(userId)
        running.value--
      })
    flights.set(userId, request)
    return request
  }

  const getCached = (userId: string): Profile | null => profiles.get(userId) ?? null

  function invalidate(userId: string): void {
    profiles.delete(userId)
  }

  /** Merges into a cached profile; a user not cached stays uncached. */
  function patch(userId: string, fields: Partial<Profile>): void {
    const current = profiles.get(userId)
    if (!current) return
    const changed = (Object.keys(fields) as (keyof Profile)[]).some(k => current[k] !== fields[k])
    if (changed) profiles.set(userId, { ...current, ...fields })
  }

  return {
    fetchProfile,
    getCached,
    invalidate,
    patch,
    isLoading: computed(() => running.value > 0),
  }
}

export const useProfilesStore = defineServerStore('profiles', ctx => createProfileCache(ctx.api))
