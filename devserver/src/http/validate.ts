import { isPlainObject, type JsonObject } from '../lib/json.ts';
import { badRequest, type FieldError } from './reply.ts';

// The request body as an object; no body counts as an empty one.
export function jsonObject(body: unknown): JsonObject {
  if (body === undefined || body === null) return {};
  if (!isPlainObject(body)) throw badRequest('Expected a JSON object');
  return body;
}

// Collects per-field problems so one answer can name all of them.
export class Fields {
  readonly errors: FieldError[] = [];
  private readonly body: JsonObject;

  constructor(body: unknown) {
    this.body = jsonObject(body);
  }

  // A non-blank string (trimmed unless told otherwise).
  requiredString(field: string, message: string, opts: { trim?: boolean; maxLength?: number } = {}): string {
    const value = this.body[field];
    const text = typeof value === 'string' ? (opts.trim === false ? value : value.trim()) : '';
    if (text === '') this.errors.push({ field, message });
    else if (opts.maxLength !== undefined && text.length > opts.maxLength) {
      this.errors.push({ field, message: `Must be at most ${opts.maxLength} characters` });
    }
    return text;
  }

  // Throws the collected problems, if any, as one 400 answer.
  check(message: string): void {
    if (this.errors.length > 0) throw badRequest(message, this.errors);
  }
}
