import { describe, expect, it } from 'vitest';
import { cn } from './cn';

describe('cn', () => {
  it.each<[string, Parameters<typeof cn>, string]>([
    [
      'joins texts, lists and records, skipping empty values',
      ['a', ['b', null, ['c']], { d: true, e: false }, undefined, 0, ''],
      'a b c d',
    ],
    ['drops an earlier shadow size', ['shadow-md text-white', 'shadow-none'], 'text-white shadow-none'],
    ['keeps a shadow size and a shadow colour', ['shadow-xl', 'shadow-rose-200'], 'shadow-xl shadow-rose-200'],
    [
      'keeps the later of two backgrounds',
      ['bg-brand-500 hover:bg-brand-600', 'bg-rose-500'],
      'hover:bg-brand-600 bg-rose-500',
    ],
    [
      'keeps the later placeholder colour',
      ['placeholder:text-slate-400 text-xl', 'placeholder:text-rose-300'],
      'text-xl placeholder:text-rose-300',
    ],
    ['keeps the same property under another variant', ['bg-white', 'hover:bg-white'], 'bg-white hover:bg-white'],
  ])('%s', (_label, inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });
});
