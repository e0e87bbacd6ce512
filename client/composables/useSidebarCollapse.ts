// The sidebar's collapse set for one workspace: collapsed section ids, "panels", and the
// switches kept in the same set ("owner-group:channels", "all:dms", "all:groups"). One set per
// storage key is shared by every caller (the panel block and the sections write the same entry),
// read on first use and written on every toggle; an unreadable entry counts as empty.
import { computed, ref, type Ref } from 'vue'
import { readJson, StorageKeys, writeJson } from '../utils/storage-keys'

export function readCollapseSet(serverSlug: string | null | undefined, workspaceId: string, storage?: Storage): Set<string> {
  const raw = readJson<unknown>(StorageKeys.sidebarCollapse(serverSlug, workspaceId), [], storage)
  return new Set(Array.isArray(raw) ? raw.filter((v): v is string => typeof v === 'string') : [])
}

const sets = new Map<string, Ref<Set<string>>>()

function setFor(serverSlug: string | null | undefined, workspaceId: string): Ref<Set<string>> {
  const key = StorageKeys.sidebarCollapse(serverSlug, workspaceId)
  let set = sets.get(key)
  if (!set) sets.set(key, (set = ref(readCollapseSet(serverSlug, workspaceId))))
  return set
}

export function useSidebarCollapse(serverSlug: Ref<string | null | undefined>, workspaceId: Ref<string | null | undefined>) {
  const collapsed = computed<Set<string>>(() =>
    workspaceId.value ? setFor(serverSlug.value, workspaceId.value).value : new Set())

  const has = (id: string) => collapsed.value.has(id)

  function toggle(id: string, on = !collapsed.value.has(id)) {
    if (!workspaceId.value) return
    const set = setFor(serverSlug.value, workspaceId.value)
    const next = new Set(set.value)
    if (on) next.add(id)
    else next.delete(id)
    set.value = next
    writeJson(StorageKeys.sidebarCollapse(serverSlug.value, workspaceId.value), [...next])
  }

  return { collapsed, has, toggle }
}

/** For tests: forget the shared sets so the next use reads storage again. */
export function forgetSidebarCollapseSets(): void {
  sets.clear()
}
