// Thread panel benchmarks without a browser: storage writes of one resize drag of the panel's
// edge, against the pointer moves it is made of (the writes a per-move store would cost).
import { useThreadResize } from '../client/composables/useThreadResize'
import { fmtValue, repeated, report } from './lib/stats'

const MOVES = [50, 500, 5000]

function memoryStorage(onWrite: () => void): Storage {
  const data = new Map<string, string>()
  return {
    getItem: k => data.get(k) ?? null,
    setItem: (k, v) => {
      onWrite()
      data.set(k, v)
    },
    removeItem: k => void data.delete(k),
    clear: () => data.clear(),
    key: i => [...data.keys()][i] ?? null,
    get length() {
      return data.size
    },
  }
}

const pointer = (type: string, clientX: number) => Object.assign(new Event(type), { clientX, button: 0 }) as unknown as MouseEvent

async function resizeWrites(): Promise<void> {
  console.log('resize: one drag of the panel edge')
  // The composable listens on the window; a bare event target stands in for it here.
  const g = globalThis as unknown as { window?: EventTarget }
  const hadWindow = 'window' in g
  if (!hadWindow) g.window = new EventTarget()
  try {
    for (const moves of MOVES) {
      const figures = await repeated(5, async () => {
        let writes = 0
        const resize = useThreadResize(memoryStorage(() => writes++), undefined)
        resize.start(pointer('pointerdown', 1000))
        for (let i = 1; i <= moves; i++) g.window!.dispatchEvent(pointer('pointermove', 1000 - (i % 700)))
        g.window!.dispatchEvent(pointer('pointerup', 0))
        return { writes, perMove: writes / moves }
      })
      report(`storage writes, ${moves} pointer moves`, fmtValue(figures.writes), '1')
      report(`  writes per move (per-move store = 1)`, fmtValue(figures.perMove, 4))
    }
  }
  finally {
    if (!hadWindow) delete g.window
  }
}

await resizeWrites()
