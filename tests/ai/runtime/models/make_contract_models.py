"""Writes the contract models of the AI vision tests, into the folder given.

Run with Debian's interpreter (/usr/bin/python3, python3-onnx), as make_models.py is.
Each model stands for one kind of model a package may carry. The detection heads are
constants the tests know (listed here and repeated in the tests' own headers) plus
0 * ReduceMean of the input, so the graph depends on its input and ONNX Runtime cannot
fold it away; the probe and the instance heads pass input values through, so a fixture
drives them directly.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_models import save  # noqa: E402  (same folder, same conventions)

F = TensorProto.FLOAT
vi = helper.make_tensor_value_info

# Object detection: six boxes (xyxy, 64 x 64 model pixels), their scores and classes.
DETECTION_BOXES = np.array([
    [4, 4, 20, 20],
    [6, 6, 22, 22],
    [30, 30, 50, 60],
    [40, 8, 60, 24],
    [10, 40, 20, 50],
    [32, 32, 48, 58],
], dtype=np.float32)
DETECTION_SCORES = np.array([0.9, 0.8, 0.7, 0.3, 0.1, 0.6], dtype=np.float32)
DETECTION_CLASSES = np.array([0, 0, 1, 2, 1, 2], dtype=np.float32)


def zero_of(input_name, nodes):
    """Appends the nodes of 0 * ReduceMean(input) and returns the scalar's name."""
    nodes.append(helper.make_node("ReduceMean", [input_name], ["input_mean"], keepdims=0))
    nodes.append(helper.make_node("Mul", ["input_mean", "zero"], ["input_zero"]))
    return "input_zero"


def constant_heads(name, input_shape, heads):
    """A graph whose outputs are constants plus 0 * ReduceMean(image); heads maps output
    names to arrays."""
    nodes, inits, outputs = [], [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")], []
    zero = zero_of("image", nodes)
    for out, value in heads.items():
        inits.append(numpy_helper.from_array(value.astype(np.float32), out + "_value"))
        nodes.append(helper.make_node("Add", [out + "_value", zero], [out]))
        outputs.append(vi(out, F, list(value.shape)))
    return helper.make_graph(nodes, name, [vi("image", F, input_shape)], outputs, inits)


def detection_heads(boxes, scores, classes):
    return {"boxes": boxes, "scores": scores, "classes": classes}


def write_detection(folder):
    n = len(DETECTION_SCORES)
    save(folder, "detection_nchw.onnx", constant_heads(
        "detection_nchw", [1, 3, 64, 64], detection_heads(DETECTION_BOXES, DETECTION_SCORES, DETECTION_CLASSES)))
    save(folder, "detection_nhwc.onnx", constant_heads(
        "detection_nhwc", [1, 64, 64, 3],
        detection_heads(DETECTION_BOXES.reshape(1, n, 4), DETECTION_SCORES, DETECTION_CLASSES)))
    save(folder, "detection_normalized.onnx", constant_heads(
        "detection_normalized", [1, 3, 64, 64],
        detection_heads(DETECTION_BOXES / 64.0, DETECTION_SCORES, DETECTION_CLASSES)))
    # Logits: a sigmoid decoder gives back DETECTION_SCORES.
    logits = np.log(DETECTION_SCORES / (1.0 - DETECTION_SCORES)).reshape(1, n)
    save(folder, "detection_logits.onnx", constant_heads(
        "detection_logits", [1, 3, 64, 64], detection_heads(DETECTION_BOXES, logits, DETECTION_CLASSES)))
    save(folder, "detection_empty.onnx", constant_heads(
        "detection_empty", [1, 3, 64, 64],
        detection_heads(np.zeros((0, 4)), np.zeros((0,)), np.zeros((0,)))))

    # The input itself as scores: detection j scores input element j (flat order), has
    # class j and the box (j, 0, j + 0.5, 1), so no two boxes overlap.
    count = 4 * 4 * 4
    boxes = np.array([[j, 0, j + 0.5, 1] for j in range(count)], dtype=np.float32)
    nodes = [helper.make_node("Reshape", ["image", "flat"], ["scores"])]
    inits = [numpy_helper.from_array(np.array([count], dtype=np.int64), "flat"),
             numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
             numpy_helper.from_array(boxes, "boxes_value"),
             numpy_helper.from_array(np.arange(count, dtype=np.float32), "classes_value")]
    zero = zero_of("image", nodes)
    nodes += [helper.make_node("Add", ["boxes_value", zero], ["boxes"]),
              helper.make_node("Add", ["classes_value", zero], ["classes"])]
    save(folder, "detection_probe.onnx", helper.make_graph(
        nodes, "detection_probe", [vi("image", F, [1, 4, 4, 4])],
        [vi("boxes", F, [count, 4]), vi("scores", F, [count]), vi("classes", F, [count])], inits))


def write_instances(folder):
    """Three heads driven by the raster's own bands, so fixtures set them directly:
    foreground = sigmoid(band 1), boundary = sigmoid(band 2), distance = band 3; and the
    bands themselves, a three-band head."""
    hw = ["H", "W"]
    nodes, inits = [], []
    for i, name in enumerate(["band1", "band2", "band3"]):
        inits += [numpy_helper.from_array(np.array([i], dtype=np.int64), f"start{i}"),
                  numpy_helper.from_array(np.array([i + 1], dtype=np.int64), f"end{i}")]
        nodes.append(helper.make_node("Slice", ["image", f"start{i}", f"end{i}", "channel_axis"], [name]))
    inits.append(numpy_helper.from_array(np.array([1], dtype=np.int64), "channel_axis"))
    nodes += [helper.make_node("Sigmoid", ["band1"], ["foreground"]),
              helper.make_node("Sigmoid", ["band2"], ["boundary"]),
              helper.make_node("Identity", ["band3"], ["distance"]),
              helper.make_node("Identity", ["image"], ["bands"])]
    save(folder, "instance_heads.onnx", helper.make_graph(
        nodes, "instance_heads", [vi("image", F, [1, 3] + hw)],
        [vi("foreground", F, [1, 1] + hw), vi("boundary", F, [1, 1] + hw), vi("distance", F, [1, 1] + hw),
         vi("bands", F, [1, 3] + hw)], inits))


def write_dynamic_world(folder):
    """Nine-band land cover: logits = 4 * bands (a 1 x 1 convolution), so the class of a
    pixel is its brightest band and a fixture chooses every pixel's class."""
    hw = ["H", "W"]
    weights = (4.0 * np.eye(9, dtype=np.float32)).reshape(9, 9, 1, 1)
    save(folder, "dynamic_world.onnx", helper.make_graph(
        [helper.make_node("Conv", ["image", "weights", "bias"], ["logits"], kernel_shape=[1, 1])],
        "dynamic_world", [vi("image", F, [1, 9] + hw)], [vi("logits", F, [1, 9] + hw)],
        [numpy_helper.from_array(weights, "weights"), numpy_helper.from_array(np.zeros(9, dtype=np.float32), "bias")]))


def sam3_vision_encoder(name, batch):
    """pixel_values [batch, 3, 1008, 1008] to the four feature maps, by average pooling."""
    pools = [("fpn_hidden_state_0", 4), ("fpn_hidden_state_1", 8), ("fpn_hidden_state_2", 16),
             ("fpn_position_encoding_2", 16)]
    nodes = [helper.make_node("AveragePool", ["pixel_values"], [out], kernel_shape=[k, k], strides=[k, k])
             for out, k in pools]
    outputs = [vi(out, F, [batch, 3, 1008 // k, 1008 // k]) for out, k in pools]
    return helper.make_graph(nodes, name, [vi("pixel_values", F, [batch, 3, 1008, 1008])], outputs)


def sam3_text_encoder(name, ids_type=TensorProto.INT64, swapped=False):
    """text_features [1, 32] = input_ids * attention_mask, as floats."""
    nodes = [helper.make_node("Cast", ["input_ids"], ["ids_f"], to=F),
             helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=F),
             helper.make_node("Mul", ["ids_f", "mask_f"], ["text_features"])]
    inputs = [vi("input_ids", ids_type, [1, 32]), vi("attention_mask", TensorProto.INT64, [1, 32])]
    if swapped:
        inputs.reverse()
    return helper.make_graph(nodes, name, inputs, [vi("text_features", F, [1, 32])])


SAM3_DECODER_OUTPUTS = {
    "pred_masks": np.full((1, 2, 4, 4), 0.5),
    "pred_boxes": np.array([[[0.1, 0.1, 0.5, 0.5], [0.2, 0.3, 0.6, 0.9]]]),
    "pred_logits": np.array([[2.0, -1.0]]),
    "presence_logits": np.array([[3.0]]),
    "semantic_seg": np.zeros((1, 1, 4, 4)),
}


def sam3_decoder(name, extra_output=False):
    """The six decoder inputs to constant outputs plus 0 * the inputs' means."""
    fpn = [("fpn_hidden_state_0", 252), ("fpn_hidden_state_1", 126), ("fpn_hidden_state_2", 63),
           ("fpn_position_encoding_2", 63)]
    inputs = [vi(n, F, [1, 3, s, s]) for n, s in fpn]
    inputs += [vi("text_features", F, [1, 32]), vi("attention_mask", TensorProto.INT64, [1, 32])]
    nodes = [helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=F)]
    inits = [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")]
    sources = [n for n, _ in fpn] + ["text_features", "mask_f"]
    for i, source in enumerate(sources):
        nodes.append(helper.make_node("ReduceMean", [source], [f"mean{i}"], keepdims=0))
    total = "mean0"
    for i in range(1, len(sources)):
        nodes.append(helper.make_node("Add", [total, f"mean{i}"], [f"sum{i}"]))
        total = f"sum{i}"
    nodes.append(helper.make_node("Mul", [total, "zero"], ["inputs_zero"]))
    heads = dict(SAM3_DECODER_OUTPUTS)
    if extra_output:
        heads["extra"] = np.zeros((1,))
    outputs = []
    for out, value in heads.items():
        inits.append(numpy_helper.from_array(value.astype(np.float32), out + "_value"))
        nodes.append(helper.make_node("Add", [out + "_value", "inputs_zero"], [out]))
        outputs.append(vi(out, F, list(value.shape)))
    return helper.make_graph(nodes, name, inputs, outputs, inits)


def sam3_vision_encoder_slow(name, layers=64):
    """The vision encoder behind a stack of 3 x 3 convolutions, slow on purpose (deadline tests)."""
    nodes, inits = [], []
    source = "pixel_values"
    w = np.full((3, 3, 3, 3), 1.0 / 27.0, dtype=np.float32)
    inits.append(numpy_helper.from_array(w, "slow_w"))
    for i in range(layers):
        nodes.append(helper.make_node("Conv", [source, "slow_w"], [f"slow{i}"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]))
        source = f"slow{i}"
    base = sam3_vision_encoder(name, 1)
    for node in base.node:
        node.input[0] = source
    nodes += list(base.node)
    return helper.make_graph(nodes, name, list(base.input), list(base.output), inits)


# The segmenting decoder's constants: query 7 scores highest, queries 0-149 pass any
# threshold below 0.93, 150-199 pass none; query 7's box reaches outside the window.
SAM3_PRESENCE_LOGIT = 4.0
SAM3_QUERY_LOGITS = np.array([5.0 if q == 7 else 3.0 if q < 150 else -5.0 for q in range(200)])
SAM3_QUERY_BOXES = np.array([[-0.1, 0.1, 1.2, 0.9] if q == 7 else [0.1, 0.2, 0.3, 0.4] for q in range(200)])


def sam3_segment_decoder(name, queries=200):
    """pred_masks = the red channel of fpn_hidden_state_0 resized to 288 x 288, minus 0.5, for
    every query; boxes, logits and presence are constants plus 0 * the inputs' means."""
    fpn = [("fpn_hidden_state_0", 252), ("fpn_hidden_state_1", 126), ("fpn_hidden_state_2", 63),
           ("fpn_position_encoding_2", 63)]
    inputs = [vi(n, F, [1, 3, s, s]) for n, s in fpn]
    inputs += [vi("text_features", F, [1, 32]), vi("attention_mask", TensorProto.INT64, [1, 32])]
    i64 = lambda values, n: numpy_helper.from_array(np.array(values, dtype=np.int64), n)  # noqa: E731
    inits = [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
             numpy_helper.from_array(np.array(0.5, dtype=np.float32), "half"),
             i64([0], "c0"), i64([1], "c1"), i64([1], "axis1"), i64([1, 1, 288, 288], "mask_size"),
             i64([1, queries, 288, 288], "masks_shape"),
             numpy_helper.from_array(np.array([], dtype=np.float32), "no_roi"),
             numpy_helper.from_array(np.array([], dtype=np.float32), "no_scales")]
    nodes = [helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=F)]
    sources = [n for n, _ in fpn] + ["text_features", "mask_f"]
    for i, source in enumerate(sources):
        nodes.append(helper.make_node("ReduceMean", [source], [f"mean{i}"], keepdims=0))
    total = "mean0"
    for i in range(1, len(sources)):
        nodes.append(helper.make_node("Add", [total, f"mean{i}"], [f"sum{i}"]))
        total = f"sum{i}"
    nodes.append(helper.make_node("Mul", [total, "zero"], ["inputs_zero"]))
    nodes += [helper.make_node("Slice", ["fpn_hidden_state_0", "c0", "c1", "axis1"], ["red"]),
              helper.make_node("Resize", ["red", "no_roi", "no_scales", "mask_size"], ["red288"], mode="linear"),
              helper.make_node("Sub", ["red288", "half"], ["one_mask"]),
              helper.make_node("Expand", ["one_mask", "masks_shape"], ["masks_raw"]),
              helper.make_node("Add", ["masks_raw", "inputs_zero"], ["pred_masks"]),
              helper.make_node("Slice", ["pred_masks", "c0", "c1", "axis1"], ["semantic_seg"])]
    heads = {"pred_boxes": SAM3_QUERY_BOXES.reshape(1, 200, 4), "pred_logits": SAM3_QUERY_LOGITS.reshape(1, 200),
             "presence_logits": np.array([[SAM3_PRESENCE_LOGIT]])}
    for out, value in heads.items():
        inits.append(numpy_helper.from_array(value.astype(np.float32), out + "_value"))
        nodes.append(helper.make_node("Add", [out + "_value", "inputs_zero"], [out]))
    outputs = [vi("pred_masks", F, [1, queries, 288, 288]), vi("pred_boxes", F, [1, 200, 4]),
               vi("pred_logits", F, [1, 200]), vi("presence_logits", F, [1, 1]),
               vi("semantic_seg", F, [1, 1, 288, 288])]
    return helper.make_graph(nodes, name, inputs, outputs, inits)


def write_sam3(folder):
    """SAM3-like text-profile graphs and the variants that break the fixed contract."""
    save(folder, "sam3_vision_encoder.onnx", sam3_vision_encoder("sam3_vision_encoder", 1))
    save(folder, "sam3_vision_encoder_dynamic.onnx", sam3_vision_encoder("sam3_vision_encoder_dynamic", "N"))
    save(folder, "sam3_text_encoder.onnx", sam3_text_encoder("sam3_text_encoder"))
    save(folder, "sam3_text_encoder_int32.onnx", sam3_text_encoder("sam3_text_encoder_int32", TensorProto.INT32))
    save(folder, "sam3_text_encoder_swapped.onnx", sam3_text_encoder("sam3_text_encoder_swapped", swapped=True))
    save(folder, "sam3_decoder.onnx", sam3_decoder("sam3_decoder"))
    save(folder, "sam3_decoder_six.onnx", sam3_decoder("sam3_decoder_six", extra_output=True))
    save(folder, "sam3_vision_encoder_slow.onnx", sam3_vision_encoder_slow("sam3_vision_encoder_slow"))
    # The tiled benchmark's encoder: about 0.3 s per window on one thread.
    save(folder, "sam3_vision_encoder_heavy.onnx", sam3_vision_encoder_slow("sam3_vision_encoder_heavy", layers=12))
    save(folder, "sam3_segment_decoder.onnx", sam3_segment_decoder("sam3_segment_decoder"))
    save(folder, "sam3_segment_decoder_q100.onnx", sam3_segment_decoder("sam3_segment_decoder_q100", queries=100))


def tracker_encoder(name, side=1008, small=False):
    """pixel_values to high0 (the RGB image resized to 288, channel k a copy of colour k % 3),
    high1 and embedding (average pools by 7 and 14); small returns a 36 x 36 embedding under
    symbolic declared dimensions."""
    i64 = lambda values, n: numpy_helper.from_array(np.array(values, dtype=np.int64), n)  # noqa: E731
    inits = [numpy_helper.from_array(np.array([], dtype=np.float32), "no_roi"),
             numpy_helper.from_array(np.array([], dtype=np.float32), "no_scales"),
             i64([1, 3, 288, 288], "size288")]
    nodes = [helper.make_node("Resize", ["pixel_values", "no_roi", "no_scales", "size288"], ["rgb288"],
                              mode="linear")]
    source = "pixel_values"
    if side != 1008:
        inits.append(i64([1, 3, 1008, 1008], "size1008"))
        nodes.append(helper.make_node("Resize", ["pixel_values", "no_roi", "no_scales", "size1008"], ["rgb1008"],
                                      mode="linear"))
        source = "rgb1008"
    pools = [("high1", 7, 64), ("embedding", 28 if small else 14, 256)]
    for out, k, _ in pools:
        nodes.append(helper.make_node("AveragePool", [source], [out + "_rgb"], kernel_shape=[k, k], strides=[k, k]))
    for out, channels, src in [("high0", 32, "rgb288"), ("high1", 64, "high1_rgb"), ("embedding", 256, "embedding_rgb")]:
        w = np.zeros((channels, 3, 1, 1), dtype=np.float32)
        for c in range(channels):
            w[c, c % 3, 0, 0] = 1.0
        inits.append(numpy_helper.from_array(w, out + "_w"))
        nodes.append(helper.make_node("Conv", [src, out + "_w"], [out], kernel_shape=[1, 1]))
    if small:
        outputs = [vi(out, F, [f"{out}_{d}" for d in "nchw"]) for out in ["high0", "high1", "embedding"]]
    else:
        outputs = [vi("high0", F, [1, 32, 288, 288]), vi("high1", F, [1, 64, 144, 144]),
                   vi("embedding", F, [1, 256, 72, 72])]
    return helper.make_graph(nodes, name, [vi("pixel_values", F, [1, 3, side, side])], outputs, inits)


def tracker_decoder(name, qualities=(0.2, 0.9, 0.9), thresholds=(0.3, 0.5, 0.7), object_score=0.25,
                    mask_side=288, labels_type=TensorProto.INT64, probe=False):
    """pred_masks [1, 1, 3, side, side] = high0's first channel minus the three thresholds;
    iou_scores and object_score_logits are constants plus 0 * the inputs' means. The probe
    reports the prompt instead: iou_scores = [sum of model x, sum of model y, sum of labels]
    and object_score_logits = the token count."""
    i64 = lambda values, n: numpy_helper.from_array(np.array(values, dtype=np.int64), n)  # noqa: E731
    f32 = lambda values, n: numpy_helper.from_array(np.array(values, dtype=np.float32), n)  # noqa: E731
    inputs = [vi("high0", F, [1, 32, 288, 288]), vi("high1", F, [1, 64, 144, 144]),
              vi("embedding", F, [1, 256, 72, 72]), vi("point_coords", F, [1, 1, "N", 2]),
              vi("point_labels", labels_type, [1, 1, "N"])]
    inits = [f32(0.0, "zero"), i64([0], "c0"), i64([1], "c1"), i64([1], "axis1"),
             f32(np.array(thresholds).reshape(1, 3, 1, 1), "thresholds"),
             i64([1, 1, 3, mask_side, mask_side], "masks_shape")]
    nodes = [helper.make_node("Cast", ["point_labels"], ["labels_f"], to=F)]
    sources = ["high1", "embedding", "point_coords", "labels_f"]
    for i, source in enumerate(sources):
        nodes.append(helper.make_node("ReduceMean", [source], [f"mean{i}"], keepdims=0))
    total = "mean0"
    for i in range(1, len(sources)):
        nodes.append(helper.make_node("Add", [total, f"mean{i}"], [f"sum{i}"]))
        total = f"sum{i}"
    nodes.append(helper.make_node("Mul", [total, "zero"], ["inputs_zero"]))
    nodes += [helper.make_node("Slice", ["high0", "c0", "c1", "axis1"], ["first"]),
              helper.make_node("Sub", ["first", "thresholds"], ["three"])]
    if mask_side != 288:
        inits += [numpy_helper.from_array(np.array([], dtype=np.float32), "no_roi"),
                  numpy_helper.from_array(np.array([], dtype=np.float32), "no_scales"),
                  i64([1, 3, mask_side, mask_side], "small_size")]
        nodes.append(helper.make_node("Resize", ["three", "no_roi", "no_scales", "small_size"], ["three_sized"],
                                      mode="nearest"))
    else:
        nodes.append(helper.make_node("Identity", ["three"], ["three_sized"]))
    nodes += [helper.make_node("Reshape", ["three_sized", "masks_shape"], ["masks_raw"]),
              helper.make_node("Add", ["masks_raw", "inputs_zero"], ["pred_masks"])]
    if probe:
        inits += [f32(1.0, "one"), i64([2], "c2"), i64([3], "c3"), i64([1, 1], "one_one"), i64([1, 3], "iou_shape")]
        nodes += [helper.make_node("Slice", ["point_coords", "c0", "c1", "c3"], ["xs"]),
                  helper.make_node("Slice", ["point_coords", "c1", "c2", "c3"], ["ys"]),
                  helper.make_node("ReduceSum", ["xs"], ["x_sum"], keepdims=0),
                  helper.make_node("ReduceSum", ["ys"], ["y_sum"], keepdims=0),
                  helper.make_node("ReduceSum", ["labels_f"], ["label_sum"], keepdims=0),
                  helper.make_node("Mul", ["labels_f", "zero"], ["labels_zero"]),
                  helper.make_node("Add", ["labels_zero", "one"], ["label_ones"]),
                  helper.make_node("ReduceSum", ["label_ones"], ["token_count"], keepdims=0)]
        for value in ["x_sum", "y_sum", "label_sum"]:
            nodes.append(helper.make_node("Unsqueeze", [value, "c0"], [value + "1"]))
        nodes += [helper.make_node("Concat", ["x_sum1", "y_sum1", "label_sum1"], ["iou_flat"], axis=0),
                  helper.make_node("Reshape", ["iou_flat", "iou_shape"], ["iou_scores"]),
                  helper.make_node("Reshape", ["token_count", "one_one"], ["object_score_logits"])]
    else:
        inits += [f32(np.array(qualities).reshape(1, 3), "iou_value"), f32(np.array([[object_score]]), "object_value")]
        nodes += [helper.make_node("Add", ["iou_value", "inputs_zero"], ["iou_scores"]),
                  helper.make_node("Add", ["object_value", "inputs_zero"], ["object_score_logits"])]
    outputs = [vi("pred_masks", F, [1, 1, 3, mask_side, mask_side]), vi("iou_scores", F, [1, 3]),
               vi("object_score_logits", F, [1, 1])]
    return helper.make_graph(nodes, name, inputs, outputs, inits)


def write_tracker(folder):
    """Tracker-profile graphs and the variants that break its contract or its outputs."""
    nan = float("nan")
    save(folder, "tracker_encoder.onnx", tracker_encoder("tracker_encoder"))
    save(folder, "tracker_encoder_1024.onnx", tracker_encoder("tracker_encoder_1024", side=1024))
    save(folder, "tracker_encoder_small.onnx", tracker_encoder("tracker_encoder_small", small=True))
    save(folder, "tracker_decoder.onnx", tracker_decoder("tracker_decoder"))
    save(folder, "tracker_decoder_probe.onnx", tracker_decoder("tracker_decoder_probe", probe=True))
    save(folder, "tracker_decoder_small.onnx", tracker_decoder("tracker_decoder_small", mask_side=144))
    save(folder, "tracker_decoder_float_labels.onnx",
         tracker_decoder("tracker_decoder_float_labels", labels_type=F))
    save(folder, "tracker_decoder_nan_quality.onnx",
         tracker_decoder("tracker_decoder_nan_quality", qualities=(0.2, nan, 0.9)))
    save(folder, "tracker_decoder_nan_object.onnx",
         tracker_decoder("tracker_decoder_nan_object", object_score=nan))
    save(folder, "tracker_decoder_nan_mask.onnx",
         tracker_decoder("tracker_decoder_nan_mask", thresholds=(0.3, nan, 0.7)))


# Mask R-CNN shaped building model: boxes in 512 x 512 tile pixels. Detection j scores the
# blue value of tile pixel (row 0, column j) and its mask is red >= 0.5, so a fixture
# places buildings with the red band and chooses scores with blue row 0.
MASK_RCNN_BOXES = np.array([
    [368, 98, 402, 132],
    [0, 98, 18, 132],
    [250, 250, 600, 600],
], dtype=np.float32)


def write_mask_rcnn(folder):
    tile = [1, 3, 512, 512]
    n = len(MASK_RCNN_BOXES)
    axes = numpy_helper.from_array(np.array([1, 2, 3], dtype=np.int64), "axes")
    inits = [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
             numpy_helper.from_array(np.array(0.5, dtype=np.float32), "half"),
             numpy_helper.from_array(MASK_RCNN_BOXES, "boxes_value"),
             numpy_helper.from_array(np.ones(n, dtype=np.float32), "classes_value"),
             numpy_helper.from_array(np.array([0, 0, 0], dtype=np.int64), "red_start"),
             numpy_helper.from_array(np.array([1, 512, 512], dtype=np.int64), "red_end"),
             numpy_helper.from_array(np.array([2, 0, 0], dtype=np.int64), "blue_start"),
             numpy_helper.from_array(np.array([3, 1, n], dtype=np.int64), "blue_end"),
             numpy_helper.from_array(np.array([n], dtype=np.int64), "score_shape"),
             numpy_helper.from_array(np.array([n, 1, 512, 512], dtype=np.int64), "mask_shape"), axes]
    nodes = [helper.make_node("Slice", ["image", "red_start", "red_end", "axes"], ["red"]),
             helper.make_node("GreaterOrEqual", ["red", "half"], ["inside"]),
             helper.make_node("Cast", ["inside"], ["inside_float"], to=F),
             helper.make_node("Expand", ["inside_float", "mask_shape"], ["masks"]),
             helper.make_node("Slice", ["image", "blue_start", "blue_end", "axes"], ["blue_row"]),
             helper.make_node("Reshape", ["blue_row", "score_shape"], ["scores"])]
    zero = zero_of("image", nodes)
    nodes += [helper.make_node("Add", ["boxes_value", zero], ["boxes"]),
              helper.make_node("Add", ["classes_value", zero], ["classes"])]
    outputs = [vi("boxes", F, [n, 4]), vi("scores", F, [n]), vi("classes", F, [n]), vi("masks", F, [n, 1, 512, 512])]
    save(folder, "mask_rcnn.onnx", helper.make_graph(nodes, "mask_rcnn", [vi("image", F, tile)], outputs, inits))
    save(folder, "mask_rcnn_empty.onnx", constant_heads("mask_rcnn_empty", tile, {
        "boxes": np.zeros((0, 4)), "scores": np.zeros((0,)), "classes": np.zeros((0,)),
        "masks": np.zeros((0, 1, 512, 512))}))
    # 1001 scores beside small masks: the count alone must be refused.
    save(folder, "mask_rcnn_1001.onnx", constant_heads("mask_rcnn_1001", tile, {
        "boxes": np.zeros((1001, 4)), "scores": np.zeros((1001,)), "classes": np.ones((1001,)),
        "masks": np.zeros((1, 1, 4, 4))}))


def write_sen2sr(folder):
    """SEN2SR-shaped: "image" [1, 4, 128, 128] to [1, 4, 512, 512] by nearest-neighbour x4
    upsampling times 1e-4, so every stitched output pixel is its source DN x 1e-4. The
    variants break the output: three bands instead of four, and x / 0 (inf, NaN for 0)."""
    def graph(name, tail_nodes, tail_inits, output_shape):
        inits = [numpy_helper.from_array(np.array([1, 1, 4, 4], dtype=np.float32), "scales"),
                 numpy_helper.from_array(np.array(1e-4, dtype=np.float32), "reflectance")] + tail_inits
        nodes = [helper.make_node("Resize", ["image", "", "scales"], ["upsampled"], mode="nearest",
                                  coordinate_transformation_mode="asymmetric", nearest_mode="floor"),
                 helper.make_node("Mul", ["upsampled", "reflectance"], ["scaled"])] + tail_nodes
        return helper.make_graph(nodes, name, [vi("image", F, [1, 4, 128, 128])],
                                 [vi("enhanced", F, output_shape)], inits)

    save(folder, "sen2sr.onnx", graph(
        "sen2sr", [helper.make_node("Identity", ["scaled"], ["enhanced"])], [], [1, 4, 512, 512]))
    save(folder, "sen2sr_three_bands.onnx", graph(
        "sen2sr_three_bands", [helper.make_node("Slice", ["scaled", "band_start", "band_end", "band_axis"],
                                                ["enhanced"])],
        [numpy_helper.from_array(np.array([0], dtype=np.int64), "band_start"),
         numpy_helper.from_array(np.array([3], dtype=np.int64), "band_end"),
         numpy_helper.from_array(np.array([1], dtype=np.int64), "band_axis")], [1, 3, 512, 512]))
    save(folder, "sen2sr_nonfinite.onnx", graph(
        "sen2sr_nonfinite", [helper.make_node("Div", ["scaled", "zero"], ["enhanced"])],
        [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")], [1, 4, 512, 512]))


def write_prithvi(folder):
    """Prithvi-shaped flood model: "image" [1, 6, 224, 224] and "location_coords" [1, 2] to
    logits [1, 2, 224, 224]. Channel 0 (not water) is 0, channel 1 (water) is image channel 1
    minus image channel 3 plus 0 * the location sum, so a fixture decides water per pixel and
    the graph still reads both inputs. The variants break the output: one channel instead of
    two, and a water logit divided by 0."""
    def graph(name, water_nodes, water_inits, channels):
        inits = [numpy_helper.from_array(np.array([1], dtype=np.int64), "one_start"),
                 numpy_helper.from_array(np.array([2], dtype=np.int64), "one_end"),
                 numpy_helper.from_array(np.array([3], dtype=np.int64), "three_start"),
                 numpy_helper.from_array(np.array([4], dtype=np.int64), "three_end"),
                 numpy_helper.from_array(np.array([1], dtype=np.int64), "channel_axis"),
                 numpy_helper.from_array(np.array(0.0, dtype=np.float32), "nothing")] + water_inits
        nodes = [helper.make_node("Slice", ["image", "one_start", "one_end", "channel_axis"], ["green"]),
                 helper.make_node("Slice", ["image", "three_start", "three_end", "channel_axis"], ["nir"]),
                 helper.make_node("Sub", ["green", "nir"], ["difference"]),
                 helper.make_node("ReduceSum", ["location_coords"], ["location_sum"], keepdims=0),
                 helper.make_node("Mul", ["location_sum", "nothing"], ["location_zero"]),
                 helper.make_node("Add", ["difference", "location_zero"], ["water_raw"])] + water_nodes
        if channels == 2:
            nodes += [helper.make_node("Mul", ["water", "nothing"], ["dry"]),
                      helper.make_node("Concat", ["dry", "water"], ["logits"], axis=1)]
        else:
            nodes += [helper.make_node("Identity", ["water"], ["logits"])]
        return helper.make_graph(nodes, name,
                                 [vi("image", F, [1, 6, 224, 224]), vi("location_coords", F, [1, 2])],
                                 [vi("logits", F, [1, channels, 224, 224])], inits)

    identity = [helper.make_node("Identity", ["water_raw"], ["water"])]
    save(folder, "prithvi.onnx", graph("prithvi", identity, [], 2))
    save(folder, "prithvi_one_channel.onnx", graph("prithvi_one_channel", identity, [], 1))
    save(folder, "prithvi_nonfinite.onnx", graph(
        "prithvi_nonfinite", [helper.make_node("Div", ["water_raw", "zero"], ["water"])],
        [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")], 2))


def write_prue(folder):
    """PRUE-shaped field model: "image" [1, 8, 256, 256] to logits [1, 3, 256, 256] by a 1 x 1
    convolution that passes bands 1, 2 and 3 through as classes 0, 1 and 2, so a pixel's
    class is the brightest of its first three bands. prue_four_classes adds band 4 as a
    fourth class, which a three-class contract must refuse."""
    for name, classes in (("prue", 3), ("prue_four_classes", 4)):
        weights = np.zeros((classes, 8, 1, 1), dtype=np.float32)
        for c in range(classes):
            weights[c, c, 0, 0] = 1.0
        save(folder, name + ".onnx", helper.make_graph(
            [helper.make_node("Conv", ["image", "weights", "bias"], ["logits"], kernel_shape=[1, 1])],
            name, [vi("image", F, [1, 8, 256, 256])], [vi("logits", F, [1, classes, 256, 256])],
            [numpy_helper.from_array(weights, "weights"),
             numpy_helper.from_array(np.zeros(classes, dtype=np.float32), "bias")]))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    write_detection(folder)
    write_instances(folder)
    write_dynamic_world(folder)
    write_sam3(folder)
    write_tracker(folder)
    write_mask_rcnn(folder)
    write_sen2sr(folder)
    write_prithvi(folder)
    write_prue(folder)


if __name__ == "__main__":
    main(sys.argv[1])
