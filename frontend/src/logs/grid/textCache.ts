// A column's texts are worked out once per row: sorting, the value lists, filtering, drawing,
// copying and exporting all read them, and a log can hold ten thousand rows. Rows are taken as
// unchanging; a reload brings new row objects and so new texts.

import type { LogColumn } from './types';

function once<Row extends object>(read: (row: Row) => string): (row: Row) => string {
  const texts = new WeakMap<Row, string>();
  return (row) => {
    let text = texts.get(row);
    if (text === undefined) {
      text = read(row);
      texts.set(row, text);
    }
    return text;
  };
}

export function withCachedTexts<Row extends object>(
  columns: readonly LogColumn<Row>[],
): LogColumn<Row>[] {
  return columns.map((column) => {
    const { filterText } = column;
    return {
      ...column,
      text: once((row: Row) => column.text(row)),
      ...(filterText ? { filterText: once((row: Row) => filterText(row)) } : {}),
    };
  });
}
