// @ts-check
// A Map that also keeps its values grouped by a few of their fields, so that
// "every assignment of this call" or "every call-back of that call" is a
// lookup rather than a scan of the whole store: the logs ask such questions
// for each of thousands of rows.

/**
 * @template V
 * @extends {Map<string, V>}
 */
export class GroupedMap extends Map {
  /** @param {string[]} fields the grouping fields; their values must not change once a value is stored */
  constructor(fields) {
    super();
    /** @type {Map<string, Map<unknown, V[]>>} field -> field value -> values, oldest first */
    this.groups = new Map(fields.map((f) => [f, new Map()]));
    /** the same, as a list: set() runs for every stored value and should not iterate a Map */
    this.groupList = [...this.groups];
  }

  /** @param {string} key @param {V} value */
  set(key, value) {
    // Map's constructor may call set before the groups exist; this class never passes entries to it
    if (this.groups) {
      const old = super.get(key);
      if (old !== undefined) this.ungroup(old);
      for (let i = 0; i < this.groupList.length; i++) {
        const [field, byValue] = this.groupList[i];
        const v = /** @type {any} */ (value)[field];
        const bucket = byValue.get(v);
        if (bucket) bucket.push(value);
        else byValue.set(v, [value]);
      }
    }
    return super.set(key, value);
  }

  /** @param {string} key */
  delete(key) {
    const old = super.get(key);
    if (old !== undefined) this.ungroup(old);
    return super.delete(key);
  }

  clear() {
    for (const byValue of this.groups.values()) byValue.clear();
    super.clear();
  }

  /** @param {V} value */
  ungroup(value) {
    for (const [field, byValue] of this.groups) {
      const v = /** @type {any} */ (value)[field];
      const bucket = byValue.get(v);
      const at = bucket ? bucket.indexOf(value) : -1;
      // values are replaced or removed seldom (never while the logs read), so a scan of one group is fine
      if (bucket && at >= 0) bucket.splice(at, 1);
      if (bucket?.length === 0) byValue.delete(v);
    }
  }

  /**
   * The values whose `field` equals `value`, in the order they were stored.
   * @param {string} field @param {unknown} value @returns {V[]}
   */
  by(field, value) {
    const byValue = this.groups.get(field);
    if (!byValue) throw new Error(`not grouped by ${field}`);
    return [...(byValue.get(value) ?? [])];
  }

  /** How many values have `field` equal to `value`. @param {string} field @param {unknown} value */
  countBy(field, value) {
    return this.groups.get(field)?.get(value)?.length ?? 0;
  }
}
