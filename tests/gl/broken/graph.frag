#version 330 core
// Deliberately broken: the broken-shader tests need a compile failure.
uniform vec4 color;
out vec4 frag_color;

void main()
{
    frag_color = colour_that_does_not_exist;
}
