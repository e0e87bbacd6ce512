// Wire shapes: the camelCase records the client reads, built from the
// storage records. Every family adds its own builders here or beside it.
import type { App } from '../app.ts';
import { isoOrNull } from '../clock.ts';
import type { Availability, User } from '../store/types.ts';

// The status others see. Idleness turns "online" into "away"; the presence
// feature adds "offline" for users without a connection.
export function visibleStatus(user: User): Availability {
  return user.idle && user.availability === 'online' ? 'away' : user.availability;
}

export function userRecord(app: App, user: User) {
  return {
    id: user.id,
    email: user.email,
    displayName: user.displayName,
    username: user.username,
    avatarUrl: user.avatarUrl,
    roles: user.roles,
    status: visibleStatus(user),
    statusEmoji: user.statusEmoji,
    statusText: user.statusText,
    statusExpiresAt: isoOrNull(user.statusExpiresAt),
    preferences: user.preferences,
    locale: user.locale,
    title: user.title,
    phone: user.phone,
    timezone: user.timezone,
    bio: user.bio,
    socialLinks: user.socialLinks,
    createdAt: app.clock.iso(user.createdAt),
  };
}
