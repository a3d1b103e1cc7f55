"""The HFC projector against independent references on the same geometry: a
numpy projector built from Cartesian fields (the three uniform fields for
order 1, plus the five symmetric traceless linear gradients for order 2) with
numpy.linalg.pinv, entry by entry; and the span of MNE-Python's
compute_proj_hfc (principal angles)."""
import json

import numpy as np
import pytest
import scipy.linalg

import mne
from mne.io.constants import FIFF

from data_tool import driver, read_f64, write_f64

mne.set_log_level("ERROR")

GRADIENTS = [np.diag([1.0, -1.0, 0.0]), np.diag([0.0, 1.0, -1.0])]
for i, j in ((0, 1), (0, 2), (1, 2)):
    g = np.zeros((3, 3))
    g[i, j] = g[j, i] = 1.0
    GRADIENTS.append(g)


def largest_system(tmp_path):
    out = tmp_path / "geometry.json"
    driver("geometry", out)
    g = json.loads(out.read_text())
    return np.array(g["positions"]), np.array(g["orientations"])


def radial_cap(n=30):
    k = np.arange(n) + 0.5
    theta = 1.2 * np.sqrt(k / n)
    phi = 2.399963 * k
    radial = np.column_stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)])
    return 0.1 * radial, radial


GEOMETRIES = {"largest system bz/by": largest_system, "30-sensor radial cap": lambda tmp_path: radial_cap()}


def numpy_projector(pos, ori, order):
    fields = [ori[:, k] for k in range(3)]  # uniform fields along x, y, z
    if order == 2:
        fields += [np.einsum("ij,jk,ik->i", ori, g, pos) for g in GRADIENTS]
    s = np.column_stack(fields)
    return np.eye(len(pos)) - s @ np.linalg.pinv(s)


def our_projector(tmp_path, pos, ori, order):
    out = tmp_path / "p.f64"
    driver("hfc", order, write_f64(tmp_path / "pos.f64", pos), write_f64(tmp_path / "ori.f64", ori), out)
    return read_f64(out).reshape(len(pos), len(pos))


def mne_vectors(pos, ori, order):
    names = [f"MAG {i:03d}" for i in range(len(pos))]
    info = mne.create_info(names, 1000.0, "mag")
    for ch, p, o in zip(info["chs"], pos, ori):
        ez = o / np.linalg.norm(o)
        helper = np.array([1.0, 0, 0]) if abs(ez[0]) < 0.9 else np.array([0, 1.0, 0])
        ex = np.cross(helper, ez)
        ex /= np.linalg.norm(ex)
        ey = np.cross(ez, ex)
        ch["loc"][:3] = p
        ch["loc"][3:12] = np.concatenate([ex, ey, ez])
        ch["coil_type"] = FIFF.FIFFV_COIL_POINT_MAGNETOMETER
    projs = mne.preprocessing.compute_proj_hfc(info, order=order)
    return np.array([p["data"]["data"][0] for p in projs]).T


@pytest.mark.parametrize("order", [1, 2])
@pytest.mark.parametrize("geometry", GEOMETRIES, ids=list(GEOMETRIES))
def test_projector_matches_numpy_and_mne(tmp_path, geometry, order):
    pos, ori = GEOMETRIES[geometry](tmp_path)
    ours = our_projector(tmp_path, pos, ori, order)
    assert np.max(np.abs(ours - numpy_projector(pos, ori, order))) <= 1e-9

    fitted = np.eye(len(pos)) - ours  # projector onto the fitted fields
    u, sv, _ = np.linalg.svd(fitted)
    rank = int(np.sum(sv > 0.5))
    assert rank == (3 if order == 1 else 8)
    mne_span = mne_vectors(pos, ori, order)
    assert mne_span.shape[1] == rank
    angles = scipy.linalg.subspace_angles(u[:, :rank], mne_span)
    assert np.max(angles) < 1e-6
