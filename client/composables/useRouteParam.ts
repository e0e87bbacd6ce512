import { computed, type ComputedRef } from 'vue'

/** A route parameter as one string (repeated parameters are joined with "/"). */
export function useRouteParam(name: string): ComputedRef<string> {
  const route = useRoute()
  return computed(() => {
    const value = route.params[name]
    return Array.isArray(value) ? value.join('/') : (value ?? '')
  })
}
