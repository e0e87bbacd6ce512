// Router options, merged into Nuxt's own (nuxt.config.ts adds this file).
import type { RouterConfig } from 'nuxt/schema'
import type { RouteRecordRaw } from 'vue-router'
import IndexPage from './pages/index.vue'

export default {
  // The first navigation of a start runs before the start-up router may send "/" on, so the "/"
  // page is resolved even though it shows only for that moment. It ships in the entry chunk, so
  // it costs no round trip of its own ahead of the page the user gets.
  routes: routes => routes.map(route => route.path === '/' ? { ...route, component: IndexPage } as RouteRecordRaw : route),
} satisfies RouterConfig
