"""Writes the small SAM3 processor assets the tests pin: tokenizer.json and
processor_config.json, into this folder (or the folder given).

Deterministic: the same bytes on every run, so the digests the build computes from the
committed files stay valid. Run with /usr/bin/python3 after changing it, and commit both files.

The tokenizer is a byte-level BPE with the end-of-word suffix "</w>": ids 0-255 are the
byte characters, 256-511 the same with "</w>", then one id per merge result, then the
start and end tokens 49406 and 49407. Merges spell a few words letter by letter, the
contraction 's, and digit pairs that must never apply (digits are words of their own).
"""
import json
import os
import sys

WORDS = ["red", "roof", "building", "tree", "car", "water", "field", "road"]
EXTRA_MERGES = [("'", "s</w>"), ("2", "0"), ("2", "4</w>"), ("1", "9")]


def byte_characters():
    kept = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    chars = list(kept)
    n = 0
    for b in range(256):
        if b not in kept:
            kept.append(b)
            chars.append(256 + n)
            n += 1
    return [chr(c) for c in chars]


def chain_merges(word):
    """Merges that build a word left to right: w o, wo r, wor d</w>."""
    symbols = list(word[:-1]) + [word[-1] + "</w>"]
    merges = []
    current = symbols[0]
    for s in symbols[1:]:
        merges.append((current, s))
        current = current + s
    return merges


def tokenizer():
    base = byte_characters()
    vocab = {}
    for c in base:
        vocab[c] = len(vocab)
    for c in base:
        vocab[c + "</w>"] = len(vocab)
    merges = []
    for word in WORDS:
        for pair in chain_merges(word):
            if pair not in merges:
                merges.append(pair)
    merges.extend(EXTRA_MERGES)
    for left, right in merges:
        if left + right not in vocab:
            vocab[left + right] = len(vocab)
    vocab["<|startoftext|>"] = 49406
    vocab["<|endoftext|>"] = 49407
    return {
        "version": "1.0",
        "truncation": None,
        "padding": {"strategy": {"Fixed": 32}, "direction": "Right", "pad_to_multiple_of": None,
                    "pad_id": 49407, "pad_type_id": 0, "pad_token": "<|endoftext|>"},
        "added_tokens": [
            {"id": 49406, "content": "<|startoftext|>", "special": True},
            {"id": 49407, "content": "<|endoftext|>", "special": True},
        ],
        "model": {"type": "BPE", "dropout": None, "unk_token": "<|endoftext|>", "continuing_subword_prefix": "",
                  "end_of_word_suffix": "</w>", "fuse_unk": False, "vocab": vocab,
                  "merges": [[left, right] for left, right in merges]},
    }


def processor_config():
    return {
        "image_processor": {"do_resize": True, "size": {"height": 1008, "width": 1008}, "resample": 2,
                            "do_rescale": True, "rescale_factor": 1.0 / 255.0, "do_normalize": True,
                            "image_mean": [0.5, 0.5, 0.5], "image_std": [0.5, 0.5, 0.5]},
        "text_max_length": 32,
    }


def write(folder, name, value):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(json.dumps(value, ensure_ascii=False, indent=1).encode("utf-8") + b"\n")


def main(folder):
    write(folder, "tokenizer.json", tokenizer())
    write(folder, "processor_config.json", processor_config())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
