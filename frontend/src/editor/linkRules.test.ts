import { describe, expect, it } from 'vitest';
import { isKeptLinkHref, isOpenableUrl, isWritableLinkHref, normalizeLinkUrl, schemePattern } from './linkRules';

describe('normalizeLinkUrl and isOpenableUrl', () => {
  // [typed text, normalised address, openable]
  const cases: [string, string, boolean][] = [
    ['https://example.com', 'https://example.com', true],
    ['  http://example.com/a b  ', 'http://example.com/a b', true],
    ['example.com', 'https://example.com', true],
    ['www.example.com/path?q=1#f', 'https://www.example.com/path?q=1#f', true],
    ['localhost:8080', 'https://localhost:8080', true],
    ['example.com:443/x', 'https://example.com:443/x', true],
    ['mailto:someone@example.com', 'mailto:someone@example.com', true],
    ['MAILTO:someone@example.com', 'MAILTO:someone@example.com', true],
    ['HTTPS://EXAMPLE.COM', 'HTTPS://EXAMPLE.COM', true],
    ['javascript:alert(1)', 'javascript:alert(1)', false],
    ['tel:+15551234', 'tel:+15551234', false],
    ['ftp://files.example.com', 'ftp://files.example.com', false],
    ['file:///etc/passwd', 'file:///etc/passwd', false],
    ['data:text/html,hi', 'data:text/html,hi', false],
    ['', '', false],
    ['   ', '', false],
    ['exa mple.com', 'https://exa mple.com', false],
    ['https://', 'https://', false],
  ];

  it.each(cases)('%j → %j (openable: %s)', (typed, normalised, openable) => {
    expect(normalizeLinkUrl(typed)).toBe(normalised);
    expect(isOpenableUrl(normalizeLinkUrl(typed))).toBe(openable);
  });

  it.each(['notes/a.penm', '/abs/path', '#top', '//example.com/x', '?q=1'])(
    'never opens the relative address %j',
    (href) => expect(isOpenableUrl(href)).toBe(false),
  );

  it('takes a scheme only at the start and not before a port number', () => {
    expect(schemePattern.test('mailto:x')).toBe(true);
    expect(schemePattern.test('a+b.c-d:x')).toBe(true);
    expect(schemePattern.test('host:8080')).toBe(false);
    expect(schemePattern.test('1http:x')).toBe(false);
    expect(schemePattern.test(' http:x')).toBe(false);
  });
});

describe('isWritableLinkHref', () => {
  it.each([
    ['https://example.com', true],
    ['http://example.com', true],
    ['mailto:a@example.com', true],
    ['notes/a.penm', true],
    ['#anchor', true],
    ['javascript:alert(1)', false],
    ['  JavaScript:alert(1)', false],
    ['java\tscript:alert(1)', false],
    ['java\nscript:alert(1)', false],
    ['\u0001javascript:alert(1)', false],
    ['vbscript:x', false],
    ['data:text/html,x', false],
    ['tel:123', false],
    ['file:///x', false],
    ['', false],
    [null, false],
  ])('%j → %s', (href, ok) => expect(isWritableLinkHref(href)).toBe(ok));
});

describe('isKeptLinkHref', () => {
  it.each([
    ['https://example.com', true],
    ['mailto:a@example.com', true],
    ['tel:+15551234', true],
    ['ftp://files.example.com/x', true],
    ['file:///home/u/a.txt', true],
    ['obsidian://open?vault=x', true],
    ['notes/a.penm', true],
    ['#anchor', true],
    ['javascript:alert(1)', false],
    ['  JavaScript:alert(1)', false],
    ['java\tscript:alert(1)', false],
    ['\u0001javascript:alert(1)', false],
    ['\u00a0javascript:alert(1)', false],
    ['vbscript:x', false],
    ['VBScript:x', false],
    ['data:text/html,x', false],
    ['da\nta:text/html,x', false],
    ['\ufeffdata:image/svg+xml,x', false],
    ['', false],
    [' \t', false],
    [null, false],
    [42, false],
  ])('%j → %s', (href, ok) => expect(isKeptLinkHref(href)).toBe(ok));
});
