#version 330 core
// One channel trace: x from the static x buffer, y the ring value. A NaN value
// sits on the channel's centre line and is passed on so the fragment shader
// can colour it.
layout(location = 0) in float pos_x;
layout(location = 1) in float pos_y;
uniform vec3 scaling;
uniform vec3 offset;
uniform float dataOffsetLow;
uniform float ndcA;
uniform float ndcB;
out float Pos_y;

void main()
{
    float y;
    if (isnan(pos_y))
        y = offset.y;
    else
        y = (pos_y - dataOffsetLow) * scaling.y + offset.y;
    gl_Position = vec4(pos_x, ndcA * y + ndcB, 0.0, 1.0);
    Pos_y = pos_y;
}
