import { describe, expect, it, vi } from 'vitest'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import MPendingFiles from '~/components/molecules/composer/MPendingFiles.vue'
import MTypingLine from '~/components/molecules/composer/MTypingLine.vue'
import type { PendingFile } from '~/utils/composer-types'

const pending = (over: Partial<PendingFile>): PendingFile => ({
  id: over.name ?? 'f', file: new File(['x'], over.name ?? 'f'), name: 'f', size: 2048, mimeType: 'application/octet-stream',
  progress: 0, status: 'uploading', previewUrl: null, attachmentId: null, error: null, errorKind: null, ...over,
})

describe('the pending files', () => {
  it('name each failure by its kind, with Retry and Remove named after the file; wait while any is incomplete', async () => {
    const files = [
      pending({ name: 'run.exe', status: 'failed', error: 'File type not allowed', errorKind: 'type' }),
      pending({ name: 'huge.iso', status: 'failed', error: 'exceeds', errorKind: 'size' }),
      pending({ name: 'flaky.bin', status: 'failed', error: 'Upload failed', errorKind: 'other' }),
      pending({ name: 'half.zip', status: 'uploading', progress: 37 }),
    ]
    const wrapper = await mountSuspended(MPendingFiles, { props: { files, serverUrl: 'https://chat.example.com' } })
    expect(wrapper.findAll('[data-test="pending-file-error"]').map(e => e.text())).toEqual([
      'This file type is not allowed.', 'This file is too large.', 'Upload failed. Please try again.',
    ])
    expect(wrapper.find('[role="progressbar"]').attributes()).toMatchObject({ 'aria-valuenow': '37', 'aria-label': 'half.zip' })
    expect(wrapper.find('[data-test="pending-uploads"]').text()).toBe('Waiting for uploads to complete...')

    await wrapper.find('[aria-label="Retry run.exe"]').trigger('click')
    await wrapper.find('[aria-label="Remove half.zip"]').trigger('click')
    expect(wrapper.emitted('retry')).toEqual([['run.exe']])
    expect(wrapper.emitted('remove')).toEqual([['half.zip']])
    // Only failures can be retried.
    expect(wrapper.findAll('[data-test="pending-file-retry"]')).toHaveLength(3)
  })

  it('completed files: no waiting line; a restored file (no bytes here) has no Retry; images open the gallery', async () => {
    const files = [
      pending({ name: 'cat.png', mimeType: 'image/png', status: 'completed', progress: 100, previewUrl: 'blob:cat', attachmentId: 'a1' }),
      pending({ name: 'old.txt', file: null, status: 'failed', errorKind: 'other' }),
    ]
    const wrapper = await mountSuspended(MPendingFiles, { props: { files, serverUrl: 'https://chat.example.com' }, attachTo: document.body })
    expect(wrapper.findAll('[data-test="pending-file-retry"]')).toHaveLength(0)
    await wrapper.setProps({ files: files.slice(0, 1) })
    expect(wrapper.find('[data-test="pending-uploads"]').exists()).toBe(false)
    await wrapper.find('[aria-label="Show preview: cat.png"]').trigger('click')
    await vi.waitFor(() => expect(document.querySelector('[role="dialog"] img')?.getAttribute('src')).toBe('blob:cat'))
    wrapper.unmount()
  })
})

describe('the typing line', () => {
  it.each([
    [[], ''],
    [['Ayşe'], 'Ayşe is typing...'],
    [['Ayşe', 'Ben'], 'Ayşe and Ben are typing...'],
    [['Ayşe', 'Ben', 'Chloé'], 'Several people are typing...'],
  ])('%j → %j', async (names, text) => {
    const wrapper = await mountSuspended(MTypingLine, { props: { names } })
    expect(wrapper.text()).toBe(text)
  })
})
