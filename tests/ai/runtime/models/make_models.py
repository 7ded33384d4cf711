"""Writes the small ONNX models the AI runtime tests run, into the folder given.

Run with Debian's interpreter (/usr/bin/python3, python3-onnx). Weights follow simple
formulas that the tests recompute; every model passes onnx.checker.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]


def save(folder, name, graph, check=True):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="vantrel-tests")
    model.ir_version = 8
    if check:
        onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name))
    return model


def conv_weights(out_ch, in_ch, k, salt=0):
    w = np.zeros((out_ch, in_ch, k, k), dtype=np.float32)
    for o in range(out_ch):
        for i in range(in_ch):
            for y in range(k):
                for x in range(k):
                    w[o, i, y, x] = ((o * 31 + i * 17 + y * 5 + x * 3 + salt) % 11 - 5) * 0.05
    b = np.array([0.25 * (o + 1) - 0.5 for o in range(out_ch)], dtype=np.float32)
    return w, b


def conv_graph(name, in_ch, out_ch, k, salt=0, dynamic=True, output="y"):
    w, b = conv_weights(out_ch, in_ch, k, salt)
    hw = ["H", "W"] if dynamic else [8, 8]
    pad = k // 2
    node = helper.make_node("Conv", ["x", "w", "b"], [output], kernel_shape=[k, k], pads=[pad] * 4)
    return helper.make_graph(
        [node], name,
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, in_ch] + hw)],
        [helper.make_tensor_value_info(output, TensorProto.FLOAT, [1, out_ch] + hw)],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])


def main(folder):
    os.makedirs(folder, exist_ok=True)
    f = TensorProto.FLOAT
    vi = helper.make_tensor_value_info

    save(folder, "identity.onnx", helper.make_graph(
        [helper.make_node("Identity", ["x"], ["y"])], "identity",
        [vi("x", f, [1, 3, 8, 8])], [vi("y", f, [1, 3, 8, 8])]))
    # Same operation, any batch and size: the whole-image peer of tiled runs.
    save(folder, "identity_dynamic.onnx", helper.make_graph(
        [helper.make_node("Identity", ["x"], ["y"])], "identity_dynamic",
        [vi("x", f, ["N", 3, "H", "W"])], [vi("y", f, ["N", 3, "H", "W"])]))
    save(folder, "conv3x3.onnx", conv_graph("conv3x3", 3, 2, 3))
    save(folder, "conv3x3_fixed.onnx", conv_graph("conv3x3_fixed", 3, 2, 3, dynamic=False))
    save(folder, "pointwise.onnx", conv_graph("pointwise", 3, 3, 1, salt=4))

    save(folder, "argmax.onnx", helper.make_graph(
        [helper.make_node("ArgMax", ["x"], ["y"], axis=1, keepdims=1)], "argmax",
        [vi("x", f, [1, 3, "H", "W"])], [vi("y", TensorProto.INT64, [1, 1, "H", "W"])]))

    save(folder, "add.onnx", helper.make_graph(
        [helper.make_node("Add", ["a", "b"], ["c"])], "add",
        [vi("a", f, [1, 4]), vi("b", f, [1, 4])], [vi("c", f, [1, 4])]))

    save(folder, "bool_input.onnx", helper.make_graph(
        [helper.make_node("Cast", ["x"], ["y"], to=f)], "bool_input",
        [vi("x", TensorProto.BOOL, [1, 4])], [vi("y", f, [1, 4])]))
    save(folder, "float16_input.onnx", helper.make_graph(
        [helper.make_node("Cast", ["x"], ["y"], to=f)], "float16_input",
        [vi("x", TensorProto.FLOAT16, [1, 4])], [vi("y", f, [1, 4])]))

    save(folder, "rank2.onnx", helper.make_graph(
        [helper.make_node("Relu", ["x"], ["y"])], "rank2",
        [vi("x", f, [4, 4])], [vi("y", f, [4, 4])]))

    with open(os.path.join(folder, "identity.onnx"), "rb") as src:
        data = src.read()
    with open(os.path.join(folder, "truncated.onnx"), "wb") as dst:
        dst.write(data[: len(data) // 2])

    # A loop that runs far longer than any test waits: only a stop ends it.
    body = helper.make_graph(
        [helper.make_node("Identity", ["cond_in"], ["cond_out"]),
         helper.make_node("Add", ["v_in", "one"], ["v_out"])],
        "body",
        [vi("i", TensorProto.INT64, []), vi("cond_in", TensorProto.BOOL, []), vi("v_in", f, [1])],
        [vi("cond_out", TensorProto.BOOL, []), vi("v_out", f, [1])],
        [numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one")])
    save(folder, "endless_loop.onnx", helper.make_graph(
        [helper.make_node("Loop", ["trip", "cond", "x"], ["y"], body=body)], "endless_loop",
        [vi("x", f, [1])], [vi("y", f, [1])],
        [numpy_helper.from_array(np.array(10**15, dtype=np.int64), "trip"),
         numpy_helper.from_array(np.array(True), "cond")]))

    starts = numpy_helper.from_array(np.array([0], dtype=np.int64), "starts")
    ends = numpy_helper.from_array(np.array([0], dtype=np.int64), "ends")
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    save(folder, "zero_channels.onnx", helper.make_graph(
        [helper.make_node("Slice", ["x", "starts", "ends", "axes"], ["y"])], "zero_channels",
        [vi("x", f, [1, 3, "H", "W"])], [vi("y", f, [1, 0, "H", "W"])], [starts, ends, axes]))
    save(folder, "scalar_output.onnx", helper.make_graph(
        [helper.make_node("ReduceSum", ["x"], ["y"], keepdims=0)], "scalar_output",
        [vi("x", f, [1, 4])], [vi("y", f, [])]))

    # One channel holding 2.5 wherever the input is.
    save(folder, "constant.onnx", helper.make_graph(
        [helper.make_node("Conv", ["x", "w", "b"], ["y"], kernel_shape=[1, 1])], "constant",
        [vi("x", f, [1, 3, "H", "W"])], [vi("y", f, [1, 1, "H", "W"])],
        [numpy_helper.from_array(np.zeros((1, 3, 1, 1), dtype=np.float32), "w"),
         numpy_helper.from_array(np.array([2.5], dtype=np.float32), "b")]))

    wa, ba = conv_weights(2, 3, 1, salt=1)
    wb, bb = conv_weights(2, 3, 1, salt=2)
    save(folder, "two_heads.onnx", helper.make_graph(
        [helper.make_node("Conv", ["x", "wa", "ba"], ["a"], kernel_shape=[1, 1]),
         helper.make_node("Conv", ["x", "wb", "bb"], ["b"], kernel_shape=[1, 1])], "two_heads",
        [vi("x", f, [1, 3, "H", "W"])],
        [vi("a", f, [1, 2, "H", "W"]), vi("b", f, [1, 2, "H", "W"])],
        [numpy_helper.from_array(wa, "wa"), numpy_helper.from_array(ba, "ba"),
         numpy_helper.from_array(wb, "wb"), numpy_helper.from_array(bb, "bb")]))

    save(folder, "softmax8.onnx", helper.make_graph(
        [helper.make_node("Softmax", ["x"], ["y"], axis=1)], "softmax8",
        [vi("x", f, [1, 8, "H", "W"])], [vi("y", f, [1, 8, "H", "W"])]))

    # A small convolution network for the tiled-inference benchmark.
    nodes, inits = [], []
    prev, chans = "x", [3, 16, 16, 2]
    for layer in range(3):
        w, b = conv_weights(chans[layer + 1], chans[layer], 3, salt=layer)
        inits += [numpy_helper.from_array(w, f"w{layer}"), numpy_helper.from_array(b, f"b{layer}")]
        out = "y" if layer == 2 else f"h{layer}"
        conv_out = out if layer == 2 else f"c{layer}"
        nodes.append(helper.make_node("Conv", [prev, f"w{layer}", f"b{layer}"], [conv_out],
                                      kernel_shape=[3, 3], pads=[1, 1, 1, 1]))
        if layer < 2:
            nodes.append(helper.make_node("Relu", [conv_out], [out]))
        prev = out
    save(folder, "convnet.onnx", helper.make_graph(
        nodes, "convnet", [vi("x", f, [1, 3, "H", "W"])], [vi("y", f, [1, 2, "H", "W"])], inits))


def write_large(folder):
    """About 52 MB of convolution weights: the inspection benchmark's model."""
    rng = np.random.default_rng(7)
    width = 1200
    layers = [(width, 3, 1), (width, width, 3), (2, width, 1)]
    nodes, inits, prev = [], [], "x"
    for i, (out_ch, in_ch, k) in enumerate(layers):
        w = (rng.standard_normal((out_ch, in_ch, k, k), dtype=np.float32) * 0.01).astype(np.float32)
        b = np.zeros(out_ch, dtype=np.float32)
        inits += [numpy_helper.from_array(w, f"w{i}"), numpy_helper.from_array(b, f"b{i}")]
        out = "y" if i == len(layers) - 1 else f"h{i}"
        nodes.append(helper.make_node("Conv", [prev, f"w{i}", f"b{i}"], [out], kernel_shape=[k, k],
                                      pads=[k // 2] * 4))
        prev = out
    vi = helper.make_tensor_value_info
    save(folder, "conv_large.onnx", helper.make_graph(
        nodes, "conv_large", [vi("x", TensorProto.FLOAT, [1, 3, "H", "W"])],
        [vi("y", TensorProto.FLOAT, [1, 2, "H", "W"])], inits))


if __name__ == "__main__":
    main(sys.argv[1])
    # Only the benchmarks ask for the large model; tests stay quick.
    if "--large" in sys.argv[2:]:
        write_large(sys.argv[1])
