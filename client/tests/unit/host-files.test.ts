import { describe, expect, it } from 'vitest'
import { filesFromHost } from '../../utils/host-files'

describe('files from the host', () => {
  it('become files with their names, types and decoded bytes; broken items are skipped', async () => {
    const files = filesFromHost(JSON.stringify([
      { name: 'a.txt', mimeType: 'text/plain', data: btoa('hello') },
      { name: 'bad', mimeType: 'text/plain', data: '###' },
      { name: 'no-type.bin', data: btoa('\u0000\u00ff') },
      { mimeType: 'text/plain', data: btoa('nameless') },
    ]))
    expect(files.map(f => [f.name, f.type, f.size])).toEqual([['a.txt', 'text/plain', 5], ['no-type.bin', '', 2]])
    expect(await files[0]!.text()).toBe('hello')
    expect([...new Uint8Array(await files[1]!.arrayBuffer())]).toEqual([0, 255])
  })

  it.each([['', []], ['not json', []], ['{"name":"x"}', []], ['[]', []]])('%j gives no files', (json, expected) => {
    expect(filesFromHost(json)).toEqual(expected)
  })
})
