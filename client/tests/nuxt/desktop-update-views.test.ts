import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useRuntimeConfig } from '#imports'
import type { VueWrapper } from '@vue/test-utils'
import ODesktopUpdateBanner from '~/components/organisms/updates/ODesktopUpdateBanner.vue'
import OUpdatesTab from '~/components/organisms/updates/OUpdatesTab.vue'
import WorkspaceLayout from '~/layouts/workspace.vue'
import { resetDesktopUpdateForTests, useDesktopUpdate } from '~/composables/useDesktopUpdate'
import { CHECK_INTERVAL_MS, FIRST_CHECK_MS, POSTPONE_MS } from '~/stores/update'
import { fakeUpdateHost, held, type FakeUpdateHost, type FakeUpdateHostOptions } from '../unit/support/fake-update-host'

const RELEASE = { version: '0.2.27', notes: 'Faster start.\nFewer bugs.' }

let host: FakeUpdateHost

async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0)
}

function withHost(options: FakeUpdateHostOptions = {}): FakeUpdateHost {
  host = fakeUpdateHost(options)
  resetDesktopUpdateForTests({ load: host.load })
  return host
}

async function mountBanner() {
  const banner = await mountSuspended(ODesktopUpdateBanner)
  await settle()
  return banner
}

function bannerView(banner: VueWrapper) {
  const box = banner.find('[role="status"]')
  if (!box.exists()) return null
  return {
    text: box.get('.m-update-banner__text').text(),
    buttons: box.findAll('button').map(b => b.text()),
    bar: box.find('.m-update-banner__bar').exists() ? box.get('.m-update-banner__bar').attributes('style') : null,
  }
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
  resetDesktopUpdateForTests()
})

describe('update banner', () => {
  it('stays hidden outside the desktop host', async () => {
    resetDesktopUpdateForTests({ load: () => Promise.reject(new Error('the desktop host bridge is not available')) })
    const banner = await mountBanner()
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(banner.html()).not.toContain('m-update-banner')
  })

  it('sits in the workspace layout above the page', async () => {
    withHost({ silent: false }).answer('updateCheck', () => RELEASE)
    const layout = await mountSuspended(WorkspaceLayout, { slots: { default: () => 'workspace page' } })
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(layout.get('[role="status"]').text()).toContain('Korvaz 0.2.27 is ready.')
    expect(layout.text()).toContain('workspace page')
  })

  it.each([
    [{ silent: false }, RELEASE, 'Korvaz 0.2.27 is ready.', ['What\'s new', 'Update', 'Later']],
    [{ silent: false }, { version: '0.2.27', notes: '' }, 'Korvaz 0.2.27 is ready.', ['Update', 'Later']],
    [{ blocker: 'translocated' }, RELEASE,
      'To update, move Korvaz to the Applications folder and open it again.', ['What\'s new', 'Later']],
    [{ blocker: 'readonly' }, RELEASE,
      'Korvaz can\'t be updated in this folder. Download the new version from the Korvaz website and install it.', ['What\'s new', 'Later']],
  ])('offers an update (%o) with its text and buttons', async (options, release, text, buttons) => {
    // Silent unless said otherwise: a blocked offer must still wait.
    withHost({ silent: true, ...options }).answer('updateCheck', () => release)
    const banner = await mountBanner()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(bannerView(banner)).toEqual({ text, buttons, bar: null })
    expect(host.callsOf('updateInstall')).toEqual([])
  })

  it('folds the notes out with their line breaks, and Later hides the offer', async () => {
    withHost({ silent: false }).answer('updateCheck', () => RELEASE)
    const banner = await mountBanner()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    const toggle = banner.get('[data-action="notes"]')
    expect(toggle.attributes('aria-expanded')).toBe('false')
    await toggle.trigger('click')
    expect(toggle.attributes('aria-expanded')).toBe('true')
    expect(banner.get('.m-update-banner__notes').element.textContent?.trim()).toBe('Faster start.\nFewer bugs.')
    await toggle.trigger('click')
    expect(banner.find('.m-update-banner__notes').exists()).toBe(false)

    await banner.get('[data-action="later"]').trigger('click')
    expect(bannerView(banner)).toBeNull()
  })

  it('shows the download, then the countdown bar, and no banner while postponed', async () => {
    withHost({ silent: true }).answer('updateCheck', () => RELEASE)
    const install = held<unknown>()
    host.answer('updateInstall', () => install.promise)
    const banner = await mountBanner()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    host.progress(424, 1000)
    await settle()
    expect(bannerView(banner)).toEqual({ text: 'Downloading update... 42%', buttons: [], bar: 'width: 42%;' })

    install.resolve(null)
    await settle()
    expect(bannerView(banner)).toEqual({
      text: 'Korvaz 0.2.27 is installed. Restarting in 10 s.', buttons: ['Restart now', 'Postpone 1 hour'], bar: 'width: 100%;',
    })
    await vi.advanceTimersByTimeAsync(3000)
    expect(bannerView(banner)).toMatchObject({ text: 'Korvaz 0.2.27 is installed. Restarting in 7 s.', bar: 'width: 70%;' })

    await banner.get('[data-action="postpone"]').trigger('click')
    expect(bannerView(banner)).toBeNull()
    await vi.advanceTimersByTimeAsync(POSTPONE_MS)
    expect(bannerView(banner)?.text).toBe('Korvaz 0.2.27 is installed. Restarting in 10 s.')

    host.answer('updateRestart', () => new Promise(() => {}))
    await banner.get('[data-action="restart"]').trigger('click')
    expect(bannerView(banner)).toEqual({ text: 'Restarting...', buttons: [], bar: null })
    expect(host.callsOf('updateRestart')).toHaveLength(1)
  })

  it('after a failed automatic install offers Try again, in the danger colour', async () => {
    withHost({ silent: true }).answer('updateCheck', () => RELEASE)
    host.answer('updateInstall', () => new Error('updater: digest mismatch'))
    const banner = await mountBanner()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(bannerView(banner)).toEqual({ text: 'The update could not be installed.', buttons: ['Try again'], bar: null })
    expect(banner.get('[role="status"]').classes()).toContain('m-update-banner--error')
    expect(banner.text()).not.toContain('digest mismatch')

    host.answer('updateInstall', () => null)
    await banner.get('[data-action="retry"]').trigger('click')
    await settle()
    expect(bannerView(banner)?.text).toBe('Restarting...')
    expect(host.callsOf('updateRestart')).toHaveLength(1)
  })
})

describe('updates tab', () => {
  async function mountTab() {
    const tab = await mountSuspended(OUpdatesTab)
    await settle()
    return tab
  }

  function tabView(tab: VueWrapper) {
    const button = tab.find('button')
    return {
      status: tab.find('[data-test="status"]').exists() ? tab.get('[data-test="status"]').text() : null,
      button: button.exists() ? `${button.text()}${button.attributes('disabled') !== undefined ? ' (disabled)' : ''}` : null,
    }
  }

  it('outside the desktop host shows the web text and the build line only', async () => {
    resetDesktopUpdateForTests({ load: () => Promise.reject(new Error('no bridge')) })
    const tab = await mountTab()
    expect(tab.text()).toBe('App version'
      + 'The web app always runs the latest version on the server; refresh the page to get new features.'
      + 'Build: dev')
  })

  it('shows the version and the build id, and no button when updates are disabled', async () => {
    const config = useRuntimeConfig()
    const before = config.public.buildId
    config.public.buildId = 'a1b2c3'
    try {
      withHost({ enabled: false, version: '0.2.26' })
      const tab = await mountTab()
      expect(tab.get('[data-test="version"]').text()).toBe('Version 0.2.26')
      expect(tab.get('[data-test="build"]').text()).toBe('Build: a1b2c3')
      expect(tabView(tab)).toEqual({ status: null, button: null })
    }
    finally {
      config.public.buildId = before
    }
  })

  it('follows a manual check, update and failure with its status line, one button and the notes', async () => {
    withHost({ silent: false })
    const tab = await mountTab()
    const { pending } = useDesktopUpdate()
    expect(tabView(tab)).toEqual({ status: null, button: 'Check for updates' })

    const check = held<unknown>()
    host.answer('updateCheck', () => check.promise)
    await tab.get('button').trigger('click')
    expect(tabView(tab)).toEqual({ status: 'Checking...', button: 'Check for updates (disabled)' })
    check.resolve(null)
    await settle()
    expect(tabView(tab)).toEqual({ status: 'You\'re up to date.', button: 'Check for updates' })

    host.answer('updateCheck', () => RELEASE)
    await tab.get('button').trigger('click')
    await settle()
    expect(tabView(tab)).toEqual({ status: 'Korvaz 0.2.27 is ready.', button: 'Update' })
    expect(tab.get('[data-test="notes"]').element.textContent?.trim()).toBe('Faster start.\nFewer bugs.')
    expect(tab.text()).toContain('What\'s new')
    expect(pending.value).toBe(true)

    const install = held<unknown>()
    host.answer('updateInstall', () => install.promise)
    await tab.get('button').trigger('click')
    host.progress(1, 4)
    await settle()
    expect(tabView(tab)).toEqual({ status: 'Downloading update... 25%', button: 'Check for updates (disabled)' })
    expect(tab.get('[role="progressbar"]').attributes('aria-valuenow')).toBe('25')
    expect(tab.find('[data-test="notes"]').exists()).toBe(false)
    expect(pending.value).toBe(false)

    install.reject(new Error('endpoint: download: HTTP 500'))
    await settle()
    expect(tabView(tab)).toEqual({ status: 'The update could not be installed.', button: 'Try again' })
    expect(tab.find('[data-test="notes"]').exists()).toBe(true)
  })

  it('a failed manual check shows the failure here but no banner', async () => {
    withHost().answer('updateCheck', () => new Error('endpoint: fetch manifest: refused'))
    const tab = await mountTab()
    const banner = await mountBanner()
    await tab.get('button').trigger('click')
    await settle()
    expect(tabView(tab)).toEqual({ status: 'The update could not be installed.', button: 'Check for updates' })
    expect(bannerView(banner)).toBeNull()
  })

  it('offers Restart now for a postponed update, with the deferred text', async () => {
    withHost({ silent: true }).answer('updateCheck', () => RELEASE)
    const tab = await mountTab()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(tabView(tab)).toEqual({ status: 'Korvaz 0.2.27 is installed. Restarting in 10 s.', button: 'Restart now' })
    useDesktopUpdate().postpone()
    await settle()
    expect(tabView(tab)).toEqual({ status: 'Korvaz 0.2.27 is installed and opens on the next restart.', button: 'Restart now' })
    host.answer('updateRestart', () => new Promise(() => {}))
    await tab.get('button').trigger('click')
    expect(tabView(tab)).toEqual({ status: 'Restarting...', button: 'Check for updates (disabled)' })
  })

  it('has no button for an offer it cannot install', async () => {
    withHost({ blocker: 'translocated' }).answer('updateCheck', () => RELEASE)
    const tab = await mountTab()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(tabView(tab)).toEqual({
      status: 'To update, move Korvaz to the Applications folder and open it again.', button: null,
    })
  })
})
