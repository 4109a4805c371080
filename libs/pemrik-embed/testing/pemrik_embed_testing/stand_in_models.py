#!/usr/bin/python3
"""Stand-in models for the tests and the benchmark, written with Debian's python3-onnx.

They have the inputs and outputs the program expects of the published models, with weights
in ".onnx_data" files beside their graphs, but compute something simple and known:

  photo-colors/  the image part gives each picture's mean red, green and blue as its features,
                 the text part maps the words "red", "green" and "blue" onto those same three
                 directions, so a red picture is most like "red".
  photo-echo/    the same, with an image part that gives back its pixel_values as features
                 (rows of 512), so the patch packing can be checked.
  photo-odd/     an image part whose features are not rows of 512 values.
  photo-mute/    a text part without a sentence_embedding output.
  faces-fixed/   a detector whose outputs are fixed (two faces and an overlapping third) and a
                 recogniser that gives the aligned face's mean red, green and blue, then ones.
  faces-blank/   the same detector with a recogniser that gives 128 zeros.
  faces-red/     a detector that finds a face in each 32-pixel cell of a 640-pixel picture whose
                 red is full (score: the cell's mean red over 255), its box the cell grown by the
                 cell's green (1 + 2 × green / 255 times its side), its landmarks the template's
                 inside the cell; and a recogniser whose 128 values are the aligned face's blue,
                 averaged over an 8 × 8 and a 16 × 4 grid, less 127.5: faces of one blue pattern
                 match, a full and an empty blue are opposite.

Usage: stand_in_models.py FOLDER
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
TABLE_ROWS = 1024
# Token ids of the stand-in tokenizer's three colour words.
COLOUR_IDS = {"red": 300, "green": 301, "blue": 302}


def save(graph, folder, name, one_file=False):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="pemrik-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    os.makedirs(os.path.dirname(os.path.join(folder, name)) or folder, exist_ok=True)
    if one_file:
        # The face models are downloaded as single files: their weights stay in the graph.
        onnx.save_model(model, os.path.join(folder, name))
        return
    data = os.path.basename(name).rsplit(".", 1)[0] + ".onnx_data"
    # Weights go beside the graph; small constants (axes, shapes) stay in it.
    onnx.save_model(model, os.path.join(folder, name), save_as_external_data=True,
                    all_tensors_to_one_file=True, location=data, size_threshold=1024)


def tokenizer():
    """A byte-fallback BPE in the Gemma form: spaces become U+2581, the colour words whole."""
    vocab = {"<pad>": 0, "<eos>": 1, "<bos>": 2, "<unk>": 3}
    for b in range(256):
        vocab["<0x%02X>" % b] = 4 + b
    next_id = 260
    merges = []

    def add(token):
        nonlocal next_id
        if token not in vocab:
            vocab[token] = next_id
            next_id += 1

    for word in ["red", "green", "blue"]:
        for ch in "\u2581" + word:
            add(ch)
    for word in ["red", "green", "blue"]:
        pieces = ["\u2581"] + list(word)
        while len(pieces) > 1:
            left, right = pieces[0], pieces[1]
            merges.append([left, right])
            pieces = [left + right] + pieces[2:]
            if pieces[0] not in vocab:
                target = COLOUR_IDS[word] if len(pieces) == 1 else None
                if target is None:
                    add(pieces[0])
                else:
                    vocab[pieces[0]] = target
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [
            {"id": i, "content": c, "single_word": False, "lstrip": False, "rstrip": False,
             "normalized": False, "special": True}
            for i, c in enumerate(["<pad>", "<eos>", "<bos>", "<unk>"])
        ],
        "normalizer": {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"},
        "pre_tokenizer": {"type": "Split", "pattern": {"String": " "}, "behavior": "MergedWithPrevious",
                          "invert": False},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "<bos>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
            "pair": [],
            "special_tokens": {"<bos>": {"id": "<bos>", "ids": [2], "tokens": ["<bos>"]}},
        },
        "decoder": None,
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True,
                  "ignore_merges": False, "vocab": vocab, "merges": merges},
    }


def text_part(folder, with_output=True):
    """sentence_embedding [1, 768] = sum of the ids' table rows + summed image features · P."""
    table = np.zeros((TABLE_ROWS, 768), np.float32)
    for axis, word in enumerate(["red", "green", "blue"]):
        table[COLOUR_IDS[word], axis] = 1.0
    project = np.zeros((512, 768), np.float32)
    for axis in range(3):
        project[axis, axis] = 1.0
    nodes = [
        helper.make_node("Mod", ["input_ids", "rows"], ["row_ids"]),
        helper.make_node("Gather", ["table", "row_ids"], ["token_rows"], axis=0),
        helper.make_node("ReduceSum", ["token_rows", "axis1"], ["text_sum"], keepdims=0),
        helper.make_node("ReduceSum", ["image_features", "axis0"], ["image_sum"], keepdims=1),
        helper.make_node("MatMul", ["image_sum", "project"], ["image_part"]),
        helper.make_node("Add", ["text_sum", "image_part"], ["sentence_embedding" if with_output else "other"]),
    ]
    inputs = [
        helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
        helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"]),
        helper.make_tensor_value_info("image_features", TensorProto.FLOAT, ["r", 512]),
        helper.make_tensor_value_info("video_features", TensorProto.FLOAT, ["v", 512]),
        helper.make_tensor_value_info("audio_features", TensorProto.FLOAT, ["a", 512]),
    ]
    init = [
        numpy_helper.from_array(np.array([TABLE_ROWS], np.int64), "rows"),
        numpy_helper.from_array(table, "table"),
        numpy_helper.from_array(project, "project"),
        numpy_helper.from_array(np.array([1], np.int64), "axis1"),
        numpy_helper.from_array(np.array([0], np.int64), "axis0"),
    ]
    out = [helper.make_tensor_value_info("sentence_embedding" if with_output else "other", TensorProto.FLOAT, [1, 768])]
    save(helper.make_graph(nodes, "text", inputs, out, init), folder, "onnx/model_quantized.onnx")


def image_part(folder, kind):
    inputs = [
        helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 630, 768]),
        helper.make_tensor_value_info("pixel_position_ids", TensorProto.INT64, [1, 630, 2]),
    ]
    if kind == "colors":
        # The mean colour of all patches (padding included, which scales the three alike).
        weights = np.zeros((768, 512), np.float32)
        for value in range(768):
            weights[value, value % 3] = 1.0 / 256.0
        nodes = [
            helper.make_node("ReduceMean", ["pixel_values"], ["patch_mean"], axes=[1], keepdims=0),
            helper.make_node("MatMul", ["patch_mean", "weights"], ["image_features"]),
        ]
        init = [numpy_helper.from_array(weights, "weights")]
        shape = [1, 512]
    elif kind == "echo":
        nodes = [helper.make_node("Reshape", ["pixel_values", "rows"], ["values"]),
                 helper.make_node("Mul", ["values", "ones"], ["image_features"])]
        init = [numpy_helper.from_array(np.array([-1, 512], np.int64), "rows"),
                numpy_helper.from_array(np.ones(512, np.float32), "ones")]
        shape = [945, 512]
    else:  # odd: 500 values
        nodes = [helper.make_node("Slice", ["pixel_values", "starts", "ends", "axes"], ["values"]),
                 helper.make_node("Mul", ["values", "ones"], ["image_features"])]
        init = [numpy_helper.from_array(np.ones(500, np.float32), "ones"),
                numpy_helper.from_array(np.array([0, 0], np.int64), "starts"),
                numpy_helper.from_array(np.array([1, 500], np.int64), "ends"),
                numpy_helper.from_array(np.array([1, 2], np.int64), "axes")]
        shape = [1, 1, 500]
    out = [helper.make_tensor_value_info("image_features", TensorProto.FLOAT, shape)]
    save(helper.make_graph(nodes, "image", inputs, out, init), folder, "onnx/vision_encoder_quantized.onnx")


def photo_set(folder, image_kind, with_output=True):
    os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer(), f, ensure_ascii=False)
    text_part(folder, with_output)
    image_part(folder, image_kind)


# ---- Faces ----

STRIDES = [8, 16, 32]


def detector_outputs():
    """Fixed outputs: three candidates, the second overlapping the first too much."""
    out = {}
    for stride in STRIDES:
        n = 640 // stride
        out[stride] = {
            "cls": np.zeros((1, n * n, 1), np.float32),
            "obj": np.zeros((1, n * n, 1), np.float32),
            "bbox": np.zeros((1, n * n, 4), np.float32),
            "kps": np.zeros((1, n * n, 10), np.float32),
        }

    def face(stride, row, column, score, size, landmarks):
        n = 640 // stride
        a = row * n + column
        o = out[stride]
        o["cls"][0, a, 0] = 1.0
        o["obj"][0, a, 0] = score * score
        o["bbox"][0, a] = [0.25, 0.5, np.log(size[0]), np.log(size[1])]
        o["kps"][0, a] = np.array(landmarks, np.float32).reshape(-1)

    eyes_nose_mouth = [[-0.4, -0.3], [0.4, -0.35], [0.0, 0.1], [-0.3, 0.45], [0.35, 0.4]]
    face(16, 10, 12, 0.98, (3.0, 3.5), eyes_nose_mouth)
    face(16, 10, 13, 0.95, (3.0, 3.5), eyes_nose_mouth)    # overlaps the first: dropped
    face(32, 4, 14, 0.92, (2.0, 2.5), eyes_nose_mouth)
    face(8, 3, 3, 0.5, (2.0, 2.0), eyes_nose_mouth)        # under the score: never a candidate
    return out


def detector(folder):
    outputs = detector_outputs()
    nodes, init, outs = [], [], []
    for stride in STRIDES:
        for kind in ["cls", "obj", "bbox", "kps"]:
            name = "%s_%d" % (kind, stride)
            init.append(numpy_helper.from_array(outputs[stride][kind], name + "_value"))
            nodes.append(helper.make_node("Identity", [name + "_value"], [name]))
            outs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, list(outputs[stride][kind].shape)))
    inputs = [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 640, 640])]
    save(helper.make_graph(nodes, "detector", inputs, outs, init), folder, "face_detection_yunet_2023mar.onnx", one_file=True)


def recognizer(folder, blank):
    inputs = [helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, 112, 112])]
    if blank:
        nodes = [helper.make_node("Identity", ["zeros"], ["fc1"])]
        init = [numpy_helper.from_array(np.zeros((1, 128), np.float32), "zeros")]
    else:
        spread = np.zeros((3, 128), np.float32)
        for c in range(3):
            spread[c, c] = 1.0
        ones = np.zeros((1, 128), np.float32)
        ones[0, 3:] = 1.0
        nodes = [
            helper.make_node("ReduceMean", ["data"], ["means"], axes=[2, 3], keepdims=0),
            helper.make_node("MatMul", ["means", "spread"], ["spread_means"]),
            helper.make_node("Add", ["spread_means", "ones"], ["fc1"]),
        ]
        init = [numpy_helper.from_array(spread, "spread"), numpy_helper.from_array(ones, "ones")]
    outs = [helper.make_tensor_value_info("fc1", TensorProto.FLOAT, [1, 128])]
    save(helper.make_graph(nodes, "recognizer", inputs, outs, init), folder, "face_recognition_sface_2021dec.onnx", one_file=True)


# The aligned template's landmarks in a 112-pixel face, as fractions of the side.
TEMPLATE = [[38.2946, 51.6963], [73.5318, 51.5014], [56.0252, 71.7366], [41.5493, 92.3655], [70.7299, 92.2041]]


def red_detector(folder):
    nodes, init, outs = [], [], []
    cells = (640 // 32) ** 2

    def const(name, value):
        init.append(numpy_helper.from_array(np.asarray(value), name))

    const("starts_red", np.array([2], np.int64))
    const("ends_red", np.array([3], np.int64))
    const("starts_green", np.array([1], np.int64))
    const("ends_green", np.array([2], np.int64))
    const("channel_axis", np.array([1], np.int64))
    const("full", np.array(255.0, np.float32))
    const("two", np.array(2.0, np.float32))
    const("one", np.array(1.0, np.float32))
    const("column", np.array([1, cells, 1], np.int64))
    nodes += [
        helper.make_node("Slice", ["input", "starts_red", "ends_red", "channel_axis"], ["red"]),
        helper.make_node("AveragePool", ["red"], ["red_cells"], kernel_shape=[32, 32], strides=[32, 32]),
        helper.make_node("Div", ["red_cells", "full"], ["red_share"]),
        helper.make_node("Mul", ["red_share", "red_share"], ["red_square"]),
        helper.make_node("Reshape", ["red_square", "column"], ["obj_32"]),
        helper.make_node("Slice", ["input", "starts_green", "ends_green", "channel_axis"], ["green"]),
        helper.make_node("AveragePool", ["green"], ["green_cells"], kernel_shape=[32, 32], strides=[32, 32]),
        helper.make_node("Div", ["green_cells", "full"], ["green_share"]),
        helper.make_node("Mul", ["green_share", "two"], ["green_twice"]),
        helper.make_node("Add", ["green_twice", "one"], ["growth"]),
        helper.make_node("Log", ["growth"], ["log_growth"]),
        helper.make_node("Reshape", ["log_growth", "column"], ["size_column"]),
        helper.make_node("Concat", ["halves", "size_column", "size_column"], ["bbox_32"], axis=2),
        helper.make_node("Identity", ["ones_32"], ["cls_32"]),
        helper.make_node("Identity", ["kps_value_32"], ["kps_32"]),
    ]
    const("halves", np.full((1, cells, 2), 0.5, np.float32))
    const("ones_32", np.ones((1, cells, 1), np.float32))
    const("kps_value_32", np.tile(np.array(TEMPLATE, np.float32).reshape(-1) / 112.0, (1, cells, 1)))
    for stride in [8, 16]:
        n = (640 // stride) ** 2
        for kind, width in [("cls", 1), ("obj", 1), ("bbox", 4), ("kps", 10)]:
            name = "%s_%d" % (kind, stride)
            const(name + "_value", np.zeros((1, n, width), np.float32))
            nodes.append(helper.make_node("Identity", [name + "_value"], [name]))
    for stride in STRIDES:
        n = (640 // stride) ** 2
        for kind, width in [("cls", 1), ("obj", 1), ("bbox", 4), ("kps", 10)]:
            outs.append(helper.make_tensor_value_info("%s_%d" % (kind, stride), TensorProto.FLOAT, [1, n, width]))
    inputs = [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 640, 640])]
    save(helper.make_graph(nodes, "detector", inputs, outs, init), folder, "face_detection_yunet_2023mar.onnx", one_file=True)


def texture_recognizer(folder):
    init = [
        numpy_helper.from_array(np.array([2], np.int64), "starts"),
        numpy_helper.from_array(np.array([3], np.int64), "ends"),
        numpy_helper.from_array(np.array([1], np.int64), "axis"),
        numpy_helper.from_array(np.array([1, 64], np.int64), "row"),
        numpy_helper.from_array(np.array(127.5, np.float32), "middle"),
    ]
    nodes = [
        helper.make_node("Slice", ["data", "starts", "ends", "axis"], ["blue"]),
        helper.make_node("AveragePool", ["blue"], ["squares"], kernel_shape=[14, 14], strides=[14, 14]),
        helper.make_node("AveragePool", ["blue"], ["bands"], kernel_shape=[7, 28], strides=[7, 28]),
        helper.make_node("Reshape", ["squares", "row"], ["square_row"]),
        helper.make_node("Reshape", ["bands", "row"], ["band_row"]),
        helper.make_node("Concat", ["square_row", "band_row"], ["blues"], axis=1),
        helper.make_node("Sub", ["blues", "middle"], ["fc1"]),
    ]
    inputs = [helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, 112, 112])]
    outs = [helper.make_tensor_value_info("fc1", TensorProto.FLOAT, [1, 128])]
    save(helper.make_graph(nodes, "recognizer", inputs, outs, init), folder, "face_recognition_sface_2021dec.onnx", one_file=True)


def face_set(folder, blank):
    os.makedirs(folder, exist_ok=True)
    detector(folder)
    recognizer(folder, blank)


def main():
    root = sys.argv[1]
    photo_set(os.path.join(root, "photo-colors"), "colors")
    photo_set(os.path.join(root, "photo-echo"), "echo")
    photo_set(os.path.join(root, "photo-odd"), "odd")
    photo_set(os.path.join(root, "photo-mute"), "colors", with_output=False)
    face_set(os.path.join(root, "faces-fixed"), blank=False)
    face_set(os.path.join(root, "faces-blank"), blank=True)
    os.makedirs(os.path.join(root, "faces-red"), exist_ok=True)
    red_detector(os.path.join(root, "faces-red"))
    texture_recognizer(os.path.join(root, "faces-red"))


if __name__ == "__main__":
    main()
