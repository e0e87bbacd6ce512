import { describe, expect, it } from 'vitest'
import type { SheetFieldDefinition } from '../../api/conversations'
import { fieldErrorMap, formatCurrency, toSheetValues } from '../../utils/channel-sheet'

const schema: SheetFieldDefinition[] = [
  { key: 'logo', label: 'Logo', type: 'image' },
  { key: 'shots', label: 'Shots', type: 'image-list' },
  { key: 'docs', label: 'Docs', type: 'url-list' },
  { key: 'price', label: 'Price', type: 'currency', currency: 'EUR' },
  { key: 'coupons', label: 'Coupons', type: 'group-list', fields: [
    { key: 'code', label: 'Code', type: 'text' },
    { key: 'pic', label: 'Pic', type: 'image' },
  ] },
]

describe('channel sheet values', () => {
  it('sends images by id, lists with alt, groups recursively keeping _id, addresses one per line', () => {
    expect(toSheetValues(schema, {
      logo: { imageId: 'i1', url: 'http://x/i1', alt: null },
      shots: [{ imageId: 'i2', url: 'u', alt: 'front' }, { imageId: 'i3', url: 'u' }],
      docs: 'https://a.test\n\n  https://b.test  \n',
      price: { amount: 12, currency: 'EUR' },
      coupons: [{ _id: 'g1', code: 'X', pic: { imageId: 'i4', url: 'u' }, stray: 1 }],
      unknown: 'dropped',
    })).toEqual({
      logo: 'i1',
      shots: [{ imageId: 'i2', alt: 'front' }, { imageId: 'i3' }],
      docs: ['https://a.test', 'https://b.test'],
      price: { amount: 12, currency: 'EUR' },
      coupons: [{ _id: 'g1', code: 'X', pic: 'i4' }],
    })
  })

  it('keys field errors by their path', () => {
    expect(fieldErrorMap([{ field: 'coupons.0.code', message: 'Code is required' }])).toEqual({ 'coupons.0.code': 'Code is required' })
  })

  it('formats currency without fractions, falling back to amount and code', () => {
    expect(formatCurrency({ amount: 1234.6, currency: 'EUR' }, 'en')).toBe('€1,235')
    expect(formatCurrency({ amount: 5, currency: 'NOPE!' }, 'en')).toBe('5 NOPE!')
  })
})
