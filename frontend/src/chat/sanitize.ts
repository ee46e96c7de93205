// Chat HTML is cleaned by DOMPurify, which parses it on an inert document (nothing in it loads or
// runs) and keeps only simple formatting and http(s) links.

import DOMPurify from 'dompurify';

const KEPT_TAGS = [
  'b',
  'strong',
  'i',
  'em',
  'u',
  's',
  'strike',
  'br',
  'a',
  'span',
  'div',
  'p',
  'ul',
  'ol',
  'li',
];

/** Tags that make a typed message rich text. */
const RICH_TAGS = /<(b|strong|i|em|u|s|a|code|ul|ol|li)\b/i;

const purifier = DOMPurify();

purifier.addHook('afterSanitizeAttributes', (node) => {
  if (node.nodeName !== 'A') {
    node.removeAttribute('href');
    return;
  }
  const href = node.getAttribute('href') ?? '';
  if (!/^https?:\/\//i.test(href)) node.removeAttribute('href');
  // Links open outside the app, with no handle back to it.
  node.setAttribute('target', '_blank');
  node.setAttribute('rel', 'noopener noreferrer');
});

/**
 * The cleaned form of chat HTML. Other elements give way to their text (a script's text shows as
 * text); every attribute goes except an http(s) `href` on a link.
 */
export function cleanHtml(html: string): string {
  return purifier.sanitize(html, {
    ALLOWED_TAGS: KEPT_TAGS,
    ALLOWED_ATTR: ['href'],
    ALLOWED_URI_REGEXP: /^https?:\/\//i,
    KEEP_CONTENT: true,
    FORBID_CONTENTS: [],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
}

/** Whether cleaned HTML carries formatting that plain text would lose. */
export const hasRichTags = (cleaned: string): boolean => RICH_TAGS.test(cleaned);
