// Per-server token pairs under one storage key. Every operation reads storage
// afresh and writes the whole object back, so no reader sees a stale copy.
import { StorageKeys, readJson, writeJson } from '../utils/storage-keys'

export interface TokenPair {
  accessToken: string
  refreshToken: string
  userId: string
}

type TokenMap = Record<string, TokenPair>

function readAll(): TokenMap {
  const value = readJson<unknown>(StorageKeys.serverTokens, {})
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value as TokenMap : {}
}

export function getAllTokens(): TokenMap {
  return readAll()
}

export function getToken(url: string): TokenPair | null {
  const pair = readAll()[url]
  return typeof pair === 'object' && pair !== null ? pair : null
}

export function setToken(url: string, pair: TokenPair): void {
  const all = readAll()
  all[url] = { accessToken: pair.accessToken, refreshToken: pair.refreshToken, userId: pair.userId }
  writeJson(StorageKeys.serverTokens, all)
}

export function removeToken(url: string): void {
  const all = readAll()
  if (!(url in all)) return
  writeJson(StorageKeys.serverTokens, Object.fromEntries(Object.entries(all).filter(([key]) => key !== url)))
}

/** What the start-up choice asks: could a session be restored for this server? */
export function hasRefreshToken(url: string): boolean {
  const token = getToken(url)?.refreshToken
  return typeof token === 'string' && token !== ''
}
