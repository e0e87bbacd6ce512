// A search box that asks the server: one request after the typing pauses, and only the answer to
// the newest request is kept (a debounce alone does not order answers).

export interface LatestSearch {
  /** Asks again after the pause; each keystroke restarts it. */
  schedule: (query: string) => void
  /** Asks at once (opening, retry). */
  run: (query: string) => Promise<void>
  /** Drops the pending request and any answer still on its way. */
  cancel: () => void
}

export interface LatestSearchOptions<T> {
  load: (query: string) => Promise<T>
  onAnswer: (answer: T, query: string) => void
  onError?: (err: unknown, query: string) => void
  onBusy?: (busy: boolean) => void
  delayMs?: number
  setTimer?: (fn: () => void, ms: number) => unknown
  clearTimer?: (handle: unknown) => void
}

export function createLatestSearch<T>(options: LatestSearchOptions<T>): LatestSearch {
  const delay = options.delayMs ?? 300
  const setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms))
  const clearTimer = options.clearTimer ?? (handle => clearTimeout(handle as ReturnType<typeof setTimeout>))
  let generation = 0
  let timer: unknown = null

  async function run(query: string): Promise<void> {
    if (timer !== null) clearTimer(timer)
    timer = null
    const mine = ++generation
    options.onBusy?.(true)
    try {
      const answer = await options.load(query)
      if (mine === generation) options.onAnswer(answer, query)
    }
    catch (err) {
      if (mine === generation) options.onError?.(err, query)
    }
    finally {
      if (mine === generation) options.onBusy?.(false)
    }
  }

  function schedule(query: string): void {
    if (timer !== null) clearTimer(timer)
    timer = setTimer(() => {
      timer = null
      void run(query)
    }, delay)
  }

  function cancel(): void {
    if (timer !== null) clearTimer(timer)
    timer = null
    generation++
    options.onBusy?.(false)
  }

  return { schedule, run, cancel }
}
