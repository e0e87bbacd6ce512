import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createPluginInsert } from '../../composables/usePluginInsert'
import { useToastStore } from '../../stores/toasts'
import { createFakeApi } from './support/fake-api'

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)

function setup() {
  const fake = createFakeApi()
  const toasts = useToastStore()
  const plugin = createPluginInsert({ api: () => fake.client, t, toastApiError: toasts.toastApiError })
  return { fake, toasts, plugin }
}

const PATH = '/api/v1/plugins/poll%2Fx/insert'

describe('plugin insert', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('posts the conversation, says who is working meanwhile, and answers the content', async () => {
    const { fake, plugin } = setup()
    const result = plugin.insert('poll/x', 'Poll maker', 'c1')
    expect(plugin.working.value).toBe('workspace.chat.pluginWorking {"name":"Poll maker"}')
    expect(fake.calls[0]).toMatchObject({ method: 'POST', path: PATH, body: { conversationId: 'c1' } })
    await fake.answer('POST', PATH, { content: '**poll**' })
    expect(await result).toBe('**poll**')
    expect(plugin.working.value).toBeNull()
  })

  it('runs one at a time: a second call meanwhile sends nothing and answers null', async () => {
    const { fake, plugin } = setup()
    const first = plugin.insert('poll/x', 'A', 'c1')
    expect(await plugin.insert('other', 'B', 'c1')).toBeNull()
    expect(fake.sent).toEqual([`POST ${PATH}`])
    expect(plugin.working.value).toContain('"A"')
    await fake.answer('POST', PATH, { content: 'x' })
    await first
    // Free again once the first is done.
    void plugin.insert('other', 'B', 'c1')
    expect(fake.sent).toEqual([`POST ${PATH}`, 'POST /api/v1/plugins/other/insert'])
  })

  it.each([
    ['the server\'s text', 'Plugin offline', 'Plugin offline'],
    ['the catalog text when the server gave none', null, 'workspace.chat.pluginInsertFailed'],
  ])('a failure shows an error toast with %s, answers null and frees the composer', async (_name, serverText, shown) => {
    const { fake, toasts, plugin } = setup()
    const result = plugin.insert('poll/x', 'A', 'c1')
    await fake.fail('POST', PATH, 502, serverText)
    expect(await result).toBeNull()
    expect(toasts.toasts.map(x => [x.type, x.message])).toEqual([['error', shown]])
    expect(plugin.working.value).toBeNull()
  })

  it('an answer without content inserts nothing and shows no error', async () => {
    const { fake, toasts, plugin } = setup()
    const result = plugin.insert('poll/x', 'A', 'c1')
    await fake.answer('POST', PATH, {})
    expect(await result).toBeNull()
    expect(toasts.toasts).toEqual([])
  })
})
