// Workspace invites: joining a workspace through an invite token.
import type { ApiClient } from './client'

export interface InviteAcceptAnswer {
  workspace?: { slug?: string | null } | null
  role?: string
}

export function acceptInvite(api: ApiClient, token: string): Promise<InviteAcceptAnswer> {
  return api.post<InviteAcceptAnswer>('/api/v1/invites/accept', { token })
}

/** The slug of the workspace the answer names, or null. */
export function acceptedWorkspaceSlug(answer: InviteAcceptAnswer | null | undefined): string | null {
  const slug = answer?.workspace?.slug
  return typeof slug === 'string' && slug ? slug : null
}
