export interface DecodedPng {
  width: number;
  height: number;
  rgba: Buffer;
}
export function encode_png(width: number, height: number, rgba: Buffer): Buffer;
export function decode_png(buf: Buffer): DecodedPng;
