// Checks of what went over the wire.

// The value as compact JSON text with every object's keys in ascending order: what a request
// body must be byte for byte when its keys are sorted.
export function sortedKeys(value) {
  if (Array.isArray(value)) return `[${value.map(sortedKeys).join(',')}]`;
  if (value && typeof value === 'object')
    return `{${Object.keys(value).sort().map((key) => `${JSON.stringify(key)}:${sortedKeys(value[key])}`).join(',')}}`;
  return JSON.stringify(value);
}
