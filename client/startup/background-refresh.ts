// Re-validates every stored server once per session, quietly, so names, features
// and branding follow the servers. Failures leave the stored record untouched.
import { recordFromValidated, type ServerRecord, type ValidatedServer } from '../utils/servers'

export interface RefreshTarget {
  servers: readonly ServerRecord[]
  findServerByUrl: (url: string) => ServerRecord | undefined
  addServer: (record: ServerRecord) => void
}

export async function refreshServers(
  store: RefreshTarget,
  validate: (url: string) => Promise<ValidatedServer | null>,
): Promise<void> {
  await Promise.all([...store.servers].map(async (record) => {
    try {
      const fresh = await validate(record.url)
      const current = fresh && store.findServerByUrl(record.url)
      if (!fresh || !current) return
      // Merged into the stored record even if discovery now lands elsewhere.
      store.addServer({ ...recordFromValidated(fresh), url: current.url, slug: current.slug, addedAt: current.addedAt })
    }
    catch {
      // A server that cannot be reached now keeps what was stored.
    }
  }))
}
