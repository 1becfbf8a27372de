#!/usr/bin/env python3
"""Writes a tiny whisper.cpp model (legacy ggml format) with random weights.

One encoder and one decoder layer at state 64, multilingual vocabulary size,
about 8 MB. Greedy decoding of any recording yields one fixed token and then
end-of-text, so the server always answers the same text:

    make_tiny_model.py OUT [--text " Hallo Welt"] [--seed 1] [--size BYTES]

--size pads the file to exactly BYTES, so that it passes for a catalogue model
(the program accepts a model file only at the catalogue's byte size). The
padding is a run of extra vocabulary tokens of zero bytes, written as holes, so
the file costs hardly more disk than without it. The server keeps one copy of
each token, as much memory as the padding, like a real model of that size.
"""

import argparse
import io
import os
import random
import struct

N_VOCAB = 51865  # multilingual, so "auto" and "de" are accepted
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_STATE = 64
N_HEAD = 1
N_MELS = 80
N_FFT = 201
FTYPE_F16 = 1

# Token ids of a multilingual vocabulary.
TOKEN_EOT = 50257
TOKEN_FIXED = 256  # first id after the single-byte tokens

# Padding tokens are all the same, so the loader's word-to-id map holds the
# text once; 1 MiB each keeps the loader's read buffer small and the ids far
# below the special tokens.
PADDING_TOKEN = 1 << 20

# The decoder's final layer norm gets weight 0 and a bias that is zero except
# in one column, so its output no longer depends on the audio. The logits are
# then that column of the token embedding times BIAS: end-of-text scores
# highest, the fixed token second. The decoder suppresses end-of-text for the
# first token only, so the answer is the fixed token, then end-of-text.
COLUMN = 0
BIAS = 40.0


def random_halfs(rng, count):
    """F16 values of magnitude 1/64 to 1/32 with random sign and mantissa."""
    raw = int.from_bytes(rng.randbytes(2 * count), "little")
    keep = int.from_bytes(b"\xff\x83" * count, "little")  # sign and mantissa
    exponent = int.from_bytes(b"\x00\x24" * count, "little")  # 2^-6
    return ((raw & keep) | exponent).to_bytes(2 * count, "little")


def random_floats(rng, count):
    """F32 values of magnitude 1/64 to 1/32 with random sign and mantissa."""
    raw = int.from_bytes(rng.randbytes(4 * count), "little")
    keep = int.from_bytes(b"\xff\xff\x7f\x80" * count, "little")
    exponent = int.from_bytes(b"\x00\x00\x80\x3c" * count, "little")
    return ((raw & keep) | exponent).to_bytes(4 * count, "little")


def floats(values):
    return struct.pack("<%df" % len(values), *values)


class Writer:
    def __init__(self, out, rng):
        self.out = out
        self.rng = rng
        self.count = 0

    def tensor(self, name, shape, half, data=None):
        """shape in ggml order (fastest dimension first)."""
        elements = 1
        for n in shape:
            elements *= n
        if data is None:
            data = random_halfs(self.rng, elements) if half else random_floats(self.rng, elements)
        assert len(data) == elements * (2 if half else 4), name
        encoded = name.encode()
        self.out.write(struct.pack("<iii", len(shape), len(encoded), 1 if half else 0))
        self.out.write(struct.pack("<%di" % len(shape), *shape))
        self.out.write(encoded)
        self.out.write(data)
        self.count += 1

    def block(self, prefix, cross):
        s = N_STATE
        self.tensor(prefix + "mlp_ln.weight", [s], False, floats([1.0] * s))
        self.tensor(prefix + "mlp_ln.bias", [s], False)
        self.tensor(prefix + "mlp.0.weight", [s, 4 * s], True)
        self.tensor(prefix + "mlp.0.bias", [4 * s], False)
        self.tensor(prefix + "mlp.2.weight", [4 * s, s], True)
        self.tensor(prefix + "mlp.2.bias", [s], False)
        attentions = ["attn"] + (["cross_attn"] if cross else [])
        for attn in attentions:
            self.tensor(prefix + attn + "_ln.weight", [s], False, floats([1.0] * s))
            self.tensor(prefix + attn + "_ln.bias", [s], False)
            self.tensor(prefix + attn + ".query.weight", [s, s], True)
            self.tensor(prefix + attn + ".query.bias", [s], False)
            self.tensor(prefix + attn + ".key.weight", [s, s], True)
            self.tensor(prefix + attn + ".value.weight", [s, s], True)
            self.tensor(prefix + attn + ".value.bias", [s], False)
            self.tensor(prefix + attn + ".out.weight", [s, s], True)
            self.tensor(prefix + attn + ".out.bias", [s], False)


def token_embedding(rng):
    data = bytearray(random_halfs(rng, N_VOCAB * N_STATE))
    zero, half, one = struct.pack("<e", 0.0), struct.pack("<e", 0.5), struct.pack("<e", 1.0)
    for token in range(N_VOCAB):
        at = 2 * (token * N_STATE + COLUMN)
        data[at : at + 2] = one if token == TOKEN_EOT else half if token == TOKEN_FIXED else zero
    return bytes(data)


def padding_tokens(rest):
    """Lengths of padding tokens that fill `rest` bytes with their length fields."""
    lengths = []
    while rest > 0:
        if rest < 4:  # too little for another length field: widen the last token
            if not lengths:
                raise SystemExit("cannot pad by %d bytes: a token needs at least 4" % rest)
            lengths[-1] += rest
            break
        length = min(PADDING_TOKEN, rest - 4)
        lengths.append(length)
        rest -= 4 + length
    return lengths


def write_model(path, text, seed, size=None):
    rng = random.Random(seed)
    head = io.BytesIO()
    head.write(struct.pack("<I", 0x67676D6C))
    head.write(
        struct.pack(
            "<11i",
            N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, 1,  # audio: vocab, ctx, state, heads, layers
            N_TEXT_CTX, N_STATE, N_HEAD, 1,  # text: ctx, state, heads, layers
            N_MELS, FTYPE_F16,
        )
    )
    head.write(struct.pack("<ii", N_MELS, N_FFT))
    head.write(floats([1.0 / N_FFT] * (N_MELS * N_FFT)))

    # Every single byte is a token, so any prompt can be tokenised; the
    # loader names the ids after the last one written itself.
    vocabulary = io.BytesIO()
    words = [bytes([b]) for b in range(256)] + [text.encode()]
    for word in words:
        vocabulary.write(struct.pack("<I", len(word)))
        vocabulary.write(word)

    body = io.BytesIO()
    w = Writer(body, rng)
    s = N_STATE
    w.tensor("encoder.positional_embedding", [s, N_AUDIO_CTX], False)
    w.tensor("encoder.conv1.weight", [3, N_MELS, s], True)
    w.tensor("encoder.conv1.bias", [1, s], False)
    w.tensor("encoder.conv2.weight", [3, s, s], True)
    w.tensor("encoder.conv2.bias", [1, s], False)
    w.tensor("encoder.ln_post.weight", [s], False, floats([1.0] * s))
    w.tensor("encoder.ln_post.bias", [s], False)
    w.block("encoder.blocks.0.", cross=False)

    w.tensor("decoder.positional_embedding", [s, N_TEXT_CTX], False)
    w.tensor("decoder.token_embedding.weight", [s, N_VOCAB], True, token_embedding(rng))
    w.tensor("decoder.ln.weight", [s], False, floats([0.0] * s))
    w.tensor("decoder.ln.bias", [s], False, floats([BIAS if i == COLUMN else 0.0 for i in range(s)]))
    w.block("decoder.blocks.0.", cross=True)
    assert w.count == 50

    padding = []
    if size is not None:
        rest = size - (len(head.getvalue()) + 4 + len(vocabulary.getvalue()) + len(body.getvalue()))
        if rest < 0:
            raise SystemExit("--size %d is too small (at least %d)" % (size, size - rest))
        padding = padding_tokens(rest)

    with open(path, "wb") as out:
        out.write(head.getvalue())
        out.write(struct.pack("<i", len(words) + len(padding)))
        out.write(vocabulary.getvalue())
        # The padding tokens come after the fixed one; their embedding rows
        # are zero in the scoring column, so decoding never picks them.
        for length in padding:
            out.write(struct.pack("<I", length))
            out.seek(length, os.SEEK_CUR)
        out.write(body.getvalue())
        assert size is None or out.tell() == size


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--text", default=" Grüß Gott, sag-werk.")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size", type=int, help="pad the file to exactly this many bytes")
    args = parser.parse_args()
    write_model(args.out, args.text, args.seed, args.size)


if __name__ == "__main__":
    main()
