import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useNuxtApp } from '#imports'
import MGifPicker from '~/components/molecules/composer/MGifPicker.vue'
import MSchedulePicker from '~/components/molecules/composer/MSchedulePicker.vue'
import { useServersStore } from '~/stores/servers'
import { StorageKeys } from '~/utils/storage-keys'
import type { GifItem } from '~/utils/composer-types'
import { createFakeApi } from '../unit/support/fake-api'

const SERVER = 'https://gifs.example.com'
const t = (key: string, params: Record<string, unknown> = {}) => useNuxtApp().$i18n.t(key, params)
const gif = (n: number | string): GifItem => ({ id: `g${n}`, url: `https://media.example/${n}.gif`, preview: `https://media.example/${n}-s.gif`, width: 200, height: 150 })
const page = (ids: (number | string)[], next: string | null = null, provider = 'tenor') => ({ results: ids.map(gif), next, provider })

const mounted: VueWrapper[] = []
let anchor: HTMLButtonElement

beforeEach(() => {
  localStorage.clear()
  anchor = document.createElement('button')
  document.body.appendChild(anchor)
})

afterEach(() => {
  mounted.splice(0).forEach(w => w.unmount())
  anchor.remove()
  vi.useRealTimers()
})

const $ = (selector: string) => document.querySelector<HTMLElement>(selector)
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)]
const urlsIn = (section: string) => $$(`[data-test="${section}"] [data-gif]`).map(b => b.dataset.url)
const TRENDING = '/api/v1/gifs/trending?limit=20'
const searchPath = (q: string, pos?: string) => `/api/v1/gifs/search?q=${q}&limit=20${pos ? `&pos=${pos}` : ''}`

async function gifPicker() {
  const fake = createFakeApi()
  useServersStore().getApiClient = () => fake.client
  const wrapper = await mountSuspended(MGifPicker, { props: { serverUrl: SERVER, open: true, anchor } })
  mounted.push(wrapper)
  await flushPromises()
  // Answers without the fake's own timer, so fake timers can run the debounce.
  const respond = async (path: string, value: unknown) => {
    const index = fake.calls.findIndex(c => c.method === 'GET' && c.path === path)
    if (index < 0) throw new Error(`no pending GET ${path}; sent: ${fake.sent.join(', ')}`)
    fake.calls.splice(index, 1)[0]!.resolve(value)
    await flushPromises()
  }
  const type = async (text: string) => {
    const field = $('[data-test="gif-search"]') as HTMLInputElement
    field.value = text
    field.dispatchEvent(new Event('input'))
    await flushPromises()
  }
  return { fake, wrapper, respond, type }
}

describe('GIF picker', () => {
  it('shows the recents first (newest first, once per URL, 12 at most), then trending; choosing records it', async () => {
    const stored = [gif(1), gif(2), { ...gif(1), id: 'dup' }, ...Array.from({ length: 12 }, (_, i) => gif(i + 3))]
    localStorage.setItem(StorageKeys.gifRecents(SERVER), JSON.stringify(stored))
    const { wrapper, respond } = await gifPicker()
    expect(document.activeElement).toBe($('[data-test="gif-search"]'))
    await respond(TRENDING, page(['t1', 't2']))

    expect(urlsIn('gif-recents')).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].map(n => gif(n).url))
    const headings = $$('[data-test="gif-picker"] h3').map(h => h.textContent?.trim())
    expect(headings).toEqual([t('workspace.chat.gif.recent'), t('workspace.chat.gif.trending')])
    expect(urlsIn('gif-list')).toEqual([gif('t1').url, gif('t2').url])
    const img = $('[data-test="gif-list"] img')!
    expect([img.getAttribute('src'), img.getAttribute('referrerpolicy'), img.getAttribute('loading')]).toEqual([gif('t1').preview, 'no-referrer', 'lazy'])

    $$('[data-test="gif-list"] [data-gif]')[1]!.click()
    expect(wrapper.emitted('select')).toEqual([[gif('t2')]])
    expect(wrapper.emitted('close')).toBeUndefined()
    const recents = JSON.parse(localStorage.getItem(StorageKeys.gifRecents(SERVER))!) as GifItem[]
    expect(recents.map(g => g.id)).toEqual(['gt2', 'g1', 'g2', 'g3', 'g4', 'g5', 'g6', 'g7', 'g8', 'g9', 'g10', 'g11'])
  })

  it('searches once typing has paused for 300 ms, and drops an answer overtaken by a newer search', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const { fake, respond, type } = await gifPicker()
    await respond(TRENDING, page(['t1']))
    await type('c')
    await vi.advanceTimersByTimeAsync(200)
    await type('ca')
    await vi.advanceTimersByTimeAsync(200)
    await type('cat')
    await vi.advanceTimersByTimeAsync(299)
    expect(fake.sent).toEqual([`GET ${TRENDING}`])
    await vi.advanceTimersByTimeAsync(1)
    expect(fake.sent).toEqual([`GET ${TRENDING}`, `GET ${searchPath('cat')}`])

    await type('dog')
    await vi.advanceTimersByTimeAsync(300)
    await respond(searchPath('dog'), page(['d1']))
    await respond(searchPath('cat'), page(['c1']))
    expect(urlsIn('gif-list')).toEqual([gif('d1').url])
    expect($('[data-test="gif-list"] h3')!.textContent!.trim()).toBe(t('workspace.chat.gif.results'))
    // The recents belong to the empty field only.
    expect($('[data-test="gif-recents"]')).toBeNull()

    await type('zzz')
    await vi.advanceTimersByTimeAsync(300)
    await respond(searchPath('zzz'), page([]))
    expect($('[data-test="gif-empty"]')!.textContent!.trim()).toBe(t('workspace.chat.gif.noResults'))
  })

  it('loads the next page near the end of the list and names the provider of the last answer', async () => {
    const { fake, respond } = await gifPicker()
    await respond(TRENDING, page([1, 2, 3], 'p2', 'giphy'))
    expect($('[data-test="gif-footer"]')!.textContent!.trim()).toBe(t('workspace.chat.gif.poweredByGiphy'))

    const body = $('[data-test="gif-body"]')!
    Object.defineProperties(body, { scrollHeight: { value: 1000, configurable: true }, clientHeight: { value: 400, configurable: true } })
    body.scrollTop = 499
    body.dispatchEvent(new Event('scroll'))
    expect(fake.sent).toEqual([`GET ${TRENDING}`])
    body.scrollTop = 500
    body.dispatchEvent(new Event('scroll'))
    body.dispatchEvent(new Event('scroll'))
    expect(fake.sent).toEqual([`GET ${TRENDING}`, `GET ${TRENDING}&pos=p2`])

    await respond(`${TRENDING}&pos=p2`, page([3, 4], null, 'other'))
    expect(urlsIn('gif-list')).toEqual([1, 2, 3, 4].map(n => gif(n).url))
    expect($('[data-test="gif-footer"]')!.textContent!.trim()).toBe(t('workspace.chat.gif.poweredBy'))
    // The last page: scrolling asks for nothing more.
    body.dispatchEvent(new Event('scroll'))
    expect(fake.sent).toHaveLength(2)
  })

  it('shows a failure with a retry that asks again', async () => {
    const { fake, respond } = await gifPicker()
    const index = fake.calls.findIndex(c => c.path === TRENDING)
    fake.calls.splice(index, 1)[0]!.reject(new Error('offline'))
    await flushPromises()
    expect($('[data-test="gif-error"]')!.textContent).toContain(t('workspace.chat.gif.loadError'))
    $('[data-test="gif-error"] button')!.click()
    await respond(TRENDING, page([1]))
    expect($('[data-test="gif-error"]')).toBeNull()
    expect(urlsIn('gif-list')).toEqual([gif(1).url])
  })

  it('moves through the GIFs with the arrow keys', async () => {
    const { respond } = await gifPicker()
    await respond(TRENDING, page([1, 2, 3, 4, 5]))
    const buttons = $$('[data-gif]')
    expect(buttons.every(b => b.tagName === 'BUTTON' && b.getAttribute('aria-label'))).toBe(true)
    const key = (key: string) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
    key('ArrowDown')
    expect(document.activeElement).toBe(buttons[0])
    key('ArrowDown')
    expect(document.activeElement).toBe(buttons[3])
    key('ArrowRight')
    expect(document.activeElement).toBe(buttons[4])
    key('ArrowUp')
    key('ArrowUp')
    expect(document.activeElement).toBe($('[data-test="gif-search"]'))
  })

  it.each([
    ['Escape', () => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
    ['a press outside', () => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))],
  ])('%s closes it and gives the focus back to its button', async (_name, act) => {
    const { wrapper } = await gifPicker()
    // A press on the button itself is the button's to handle (it toggles the picker).
    anchor.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(wrapper.emitted('close')).toBeUndefined()
    act()
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(document.activeElement).toBe(anchor)
  })
})

describe('schedule picker', () => {
  // A Tuesday, 10:00:30 local time.
  const NOW = new Date(2026, 11, 15, 10, 0, 30)

  async function schedulePicker() {
    const wrapper = await mountSuspended(MSchedulePicker, { props: { open: true, anchor, now: () => NOW } })
    mounted.push(wrapper)
    await flushPromises()
    return wrapper
  }

  it('offers the presets with their weekday and time; choosing one emits its ISO time', async () => {
    const wrapper = await schedulePicker()
    const text = (b: HTMLElement, part: string) => b.querySelector(`[data-test="${part}"]`)!.textContent!.trim()
    const rows = $$('[data-preset]').map(b => [b.dataset.preset, text(b, 'preset-label'), text(b, 'preset-time')])
    expect(rows.map(r => r.slice(0, 2))).toEqual(
      ['inOneHour', 'thisEvening', 'tomorrowMorning', 'mondayMorning'].map(key => [key, t(`workspace.chat.schedule.${key}`)]),
    )
    expect(rows.map(r => r[2])).toEqual([
      expect.stringMatching(/^Tue,? 11:00\sAM$/),
      expect.stringMatching(/^Tue,? 06:00\sPM$/),
      expect.stringMatching(/^Wed,? 09:00\sAM$/),
      expect.stringMatching(/^Mon,? 09:00\sAM$/),
    ])
    expect(document.activeElement).toBe($('[data-preset="inOneHour"]'))
    $('[data-preset="tomorrowMorning"]')!.click()
    expect(wrapper.emitted('pick')).toEqual([[new Date(2026, 11, 16, 9, 0).toISOString()]])
  })

  it('refuses a custom time in the past or not a time, and emits a future one', async () => {
    const wrapper = await schedulePicker()
    const field = $('[data-test="schedule-custom"]') as HTMLInputElement
    expect(field.value).toBe('2026-12-15T10:05')
    const confirmWith = async (value: string) => {
      field.value = value
      field.dispatchEvent(new Event('input'))
      $('[data-test="schedule-confirm"]')!.click()
      await flushPromises()
    }
    for (const value of ['2026-12-15T09:59', '']) {
      await confirmWith(value)
      expect($('[data-test="schedule-error"]')!.textContent!.trim()).toBe(t('workspace.chat.schedule.mustBeFuture'))
      expect(field.getAttribute('aria-invalid')).toBe('true')
    }
    expect(wrapper.emitted('pick')).toBeUndefined()
    await confirmWith('2026-12-24T18:30')
    expect(wrapper.emitted('pick')).toEqual([[new Date(2026, 11, 24, 18, 30).toISOString()]])
  })

  it('closes on Escape and gives the focus back to its button', async () => {
    const wrapper = await schedulePicker()
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(document.activeElement).toBe(anchor)
  })
})
