// Counts as people read them: "10,000 rows", "1 row".

const counts = new Intl.NumberFormat('en-US');

export const count = (n: number) => counts.format(n);

export const rowsPhrase = (n: number) => `${count(n)} ${n === 1 ? 'row' : 'rows'}`;
