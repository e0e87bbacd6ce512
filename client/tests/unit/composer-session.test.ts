import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useComposerUploads } from '../../composables/useComposerUploads'
import { COMPOSER_ERROR_MS, useComposerSession, type SubmitBody } from '../../composables/useComposerSession'
import { createDraftBook, readDraftBook } from '../../stores/drafts'
import { createFakeApi } from './support/fake-api'

const KEY = 'korvaz-drafts-test'
const CONV = 'c1'
const SIMPLE = `/api/v1/conversations/${CONV}/uploads/simple`
const FILE = { attachmentId: 'a1', name: 'cat.png', size: 3, mimeType: 'image/png' }

/** An editor that, like the real one, empties itself when it hands its content over. */
function fakeEditor() {
  const editor = {
    html: '',
    getHtml: () => editor.html,
    restore: vi.fn((html: string) => (editor.html = html)),
  }
  return editor
}

function deferred() {
  let resolve!: () => void
  let reject!: (e: unknown) => void
  const promise = new Promise<void>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

function setup(options: { editing?: () => boolean, key?: string } = {}) {
  const fake = createFakeApi()
  const uploads = useComposerUploads({ api: () => fake.client, conversationId: () => CONV, createObjectUrl: () => 'blob:x', revokeObjectUrl: () => {} })
  const book = createDraftBook(KEY)
  const editor = fakeEditor()
  const submits: { body: SubmitBody, done: ReturnType<typeof deferred> }[] = []
  const submit = vi.fn((body: SubmitBody) => {
    const done = deferred()
    submits.push({ body, done })
    return done.promise
  })
  const submitSchedule = vi.fn(() => Promise.reject(new Error('refused')))
  const session = useComposerSession({
    editor: () => editor,
    uploads,
    drafts: book,
    draftKey: () => options.key ?? CONV,
    conversationId: () => CONV,
    editing: options.editing ?? (() => false),
    submit,
    submitSchedule,
    now: () => new Date(2027, 2, 4, 8, 5),
  })
  /** The user types: the editor reports the change. */
  const type = (text: string) => {
    editor.html = `<p>${text}</p>`
    session.onDraftChange(editor.html, text)
  }
  /** The editor hands its content over and empties itself (as it does on Enter). */
  const send = (text: string) => {
    const done = session.onSend({ content: text, format: 'plain' })
    editor.html = ''
    session.onDraftCleared()
    return done
  }
  return { fake, uploads, book, editor, submits, submit, submitSchedule, session, type, send }
}

beforeEach(() => localStorage.clear())
afterEach(() => vi.useRealTimers())

describe('sending', () => {
  it('keeps files and the stored draft while the send is on its way; a refusal restores the text and shows the error for 3 s', async () => {
    const { uploads, editor, submits, session, type, send } = setup()
    uploads.restore([FILE])
    type('hello')
    const first = send('hello')
    expect(submits[0]!.body).toEqual({ content: 'hello', format: 'plain', attachmentIds: ['a1'] })
    // A restart now would find the text: it was stored as the send began.
    expect(readDraftBook(KEY)[CONV]).toMatchObject({ plainText: 'hello', attachments: [FILE] })
    expect(uploads.files).toHaveLength(1)

    vi.useFakeTimers()
    submits[0]!.done.reject(new Error('500'))
    await first
    expect(editor.restore).toHaveBeenCalledWith('<p>hello</p>')
    expect(uploads.files.map(f => f.id)).toEqual(['restored-a1'])
    expect(session.state.errorKey).toBe('workspace.chat.sendError')
    expect(readDraftBook(KEY)[CONV]).toMatchObject({ plainText: 'hello' })
    vi.advanceTimersByTime(COMPOSER_ERROR_MS - 1)
    expect(session.state.errorKey).toBe('workspace.chat.sendError')
    vi.advanceTimersByTime(1)
    expect(session.state.errorKey).toBeNull()
    vi.useRealTimers()

    // Sent again, accepted: files and draft go.
    session.onDraftChange(editor.html, 'hello')
    const second = send('hello')
    submits[1]!.done.resolve()
    await second
    expect(uploads.files).toHaveLength(0)
    expect(readDraftBook(KEY)[CONV]).toBeUndefined()
  })

  it('refused after something new was written: the refused text comes back before it, and the draft keeps both', async () => {
    const { fake, uploads, editor, submits, type, send } = setup()
    type('first')
    const done = send('first')
    type('second')
    submits[0]!.done.reject(new Error('500'))
    await done
    expect(editor.html).toBe('<p>first</p><p>second</p>')
    // The next save (here: an attachment finished) stores both texts.
    uploads.add([new File(['x'], 'a.txt')])
    await fake.settle()
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'up' } })
    await vi.waitFor(() => expect(readDraftBook(KEY)[CONV]).toMatchObject({ plainText: 'first\nsecond', attachments: [{ attachmentId: 'up' }] }), { timeout: 2000 })
  })

  it('a refused send that stays as a "not sent" row is not put back into the editor, and leaves no draft', async () => {
    const { editor, submits, session, type, send } = setup()
    type('to the row')
    const done = send('to the row')
    submits[0]!.done.reject(Object.assign(new Error('failed'), { keptInRow: true }))
    await done
    expect(editor.restore).not.toHaveBeenCalled()
    expect(session.state.errorKey).toBe('workspace.chat.sendError')
    expect(readDraftBook(KEY)[CONV]).toBeUndefined()
  })

  it('what is written and attached while a send is on its way stays the draft after it succeeds', async () => {
    const { fake, uploads, submits, type, send } = setup()
    type('first')
    const done = send('first')
    type('second, typed meanwhile')
    uploads.add([new File(['x'], 'late.txt')])
    await fake.settle()
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'late' } })
    submits[0]!.done.resolve()
    await done
    expect(uploads.files.map(f => f.attachmentId)).toEqual(['late'])
    expect(readDraftBook(KEY)[CONV]).toMatchObject({ plainText: 'second, typed meanwhile', attachments: [{ attachmentId: 'late' }] })
  })

  it('completed uploads restart the draft timer and are saved with the text; a send with only them clears it', async () => {
    const { fake, uploads, submits, type, send } = setup()
    type('with a file')
    uploads.add([new File(['x'], 'a.txt')])
    await fake.settle()
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'up' } })
    await nextTick()
    await vi.waitFor(() => expect(readDraftBook(KEY)[CONV]).toMatchObject({ plainText: 'with a file', attachments: [{ attachmentId: 'up' }] }), { timeout: 2000 })
    type('')
    const done = send('')
    expect(submits[0]!.body).toEqual({ content: '', format: 'plain', attachmentIds: ['up'] })
    submits[0]!.done.resolve()
    await done
    expect(readDraftBook(KEY)[CONV]).toBeUndefined()
  })
})

describe('a body over 16000 characters', () => {
  const long = `${'word '.repeat(3200)}end`

  it('goes as a text file, then as a plain preview with every completed attachment once all uploads are done', async () => {
    const { fake, uploads, submits, submit, type, send } = setup()
    uploads.add([new File(['x'], 'other.txt')])
    await fake.settle()
    type(long)
    void send(long)
    await fake.settle()
    expect(submit).not.toHaveBeenCalled()
    const file = uploads.files[1]!
    expect([file.name, file.mimeType, file.size]).toEqual(['mesaj-20270304-0805.txt', 'text/plain', long.length])
    expect(await (fake.matching('UPLOAD', SIMPLE)[1]!.body as FormData).get('file') instanceof File).toBe(true)

    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'other' } })
    await nextTick()
    expect(submit).not.toHaveBeenCalled()
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'text' } })
    await nextTick()
    expect(submits).toHaveLength(1)
    const body = submits[0]!.body
    expect(body.format).toBe('plain')
    expect(body.attachmentIds).toEqual(['other', 'text'])
    expect(body.content.endsWith('…')).toBe(true)
    expect(Array.from(body.content).length).toBeLessThanOrEqual(201)
    submits[0]!.done.resolve()
    await vi.waitFor(() => expect(uploads.files).toHaveLength(0))
  })

  it('removing its file first sends nothing and gives the text back', async () => {
    const { fake, uploads, editor, submit, type, send } = setup()
    type(long)
    void send(long)
    await fake.settle()
    uploads.remove(uploads.files[0]!.id)
    await nextTick()
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'late' } })
    await nextTick()
    expect(submit).not.toHaveBeenCalled()
    expect(editor.restore).toHaveBeenCalledWith(`<p>${long}</p>`)
  })
})

describe('editing and scheduling', () => {
  it('an edit neither saves nor deletes the conversation\'s draft; a refused edit gets its text back', async () => {
    let editing = false
    const { book, editor, submits, type, send } = setup({ editing: () => editing })
    book.save(CONV, { content: '<p>draft</p>', plainText: 'draft' })
    editing = true
    type('the edited message')
    const refused = send('the edited message')
    expect(submits[0]!.body).toEqual({ content: 'the edited message', format: 'plain' })
    submits[0]!.done.reject(new Error('400'))
    await refused
    expect(editor.restore).toHaveBeenCalledWith('<p>the edited message</p>')
    const saved = send('the edited message')
    submits[1]!.done.resolve()
    await saved
    expect(readDraftBook(KEY)[CONV]).toMatchObject({ plainText: 'draft' })
  })

  it('a refused schedule shows its error and restores the text', async () => {
    const { editor, session, submitSchedule, type } = setup()
    type('later')
    const done = session.onSchedule({ content: 'later', format: 'plain', at: '2027-03-04T09:05:00.000Z' })
    editor.html = ''
    await done
    expect(submitSchedule).toHaveBeenCalledWith({ content: 'later', format: 'plain' }, '2027-03-04T09:05:00.000Z')
    expect(editor.restore).toHaveBeenCalledWith('<p>later</p>')
    expect(session.state.errorKey).toBe('workspace.chat.schedule.error')
  })
})
