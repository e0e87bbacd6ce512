// One activities store per server ("activities-" + server key): the Activity panel's list and
// thread groups, the activity badge and the followed-thread unread count.
import { defineServerStore } from './server-store'
import { createActivitiesStore } from './activities/core'

export const useActivitiesStore = defineServerStore('activities', ctx => createActivitiesStore(ctx.api))

export type ActivitiesStore = ReturnType<typeof useActivitiesStore>
export { ACTIVITY_LIST_CAP, COUNT_THROTTLE_MS } from './activities/core'
